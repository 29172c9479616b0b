// Reference counting of the objects a device makes. The application's references keep the device alive; the
// references the immediate context and views hold ("private" ones) keep only the object itself alive, so a
// device whose application references are all gone is destroyed even while objects are still bound.
//
// Thread rule: a device is free-threaded, so the last reference to an object may go on any thread, beside
// whatever another thread does through the device. A reference is therefore raised (AddRefPublic,
// AddRefPrivate) only from one the caller holds already; a list of the device that holds objects by raw
// pointer (the shared-object table, the named textures published at Flush, the legacy shared handles) takes
// one only through TryAddRef*, under the lock the object's destructor takes to leave that list.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "d3d11.h"
#include "kest_platform/com_object.h"

namespace kest::d3d11 {

class Device;
class SharedObjectTable;

class DeviceChildBase {
public:
    explicit DeviceChildBase(Device* device);
    virtual ~DeviceChildBase();
    DeviceChildBase(const DeviceChildBase&) = delete;
    DeviceChildBase& operator=(const DeviceChildBase&) = delete;

    ULONG AddRefPublic();
    ULONG ReleasePublic();
    void AddRefPrivate();
    void ReleasePrivate();
    // An application or private reference, unless the object is already being destroyed (false): what a
    // list holding objects by raw pointer uses, under the lock the object's destructor takes to leave that
    // list. Once the count has reached zero it is never raised again, so the list never revives an object
    // whose last release, on any thread, is already destroying it.
    bool TryAddRefPublic();
    bool TryAddRefPrivate();
    // The object is in the device's table of shared objects under `key` and leaves it when destroyed.
    void EnterSharing(SharedObjectTable* table, std::string key);
    // Pipelines made with this object (a shader, input layout or state) leave the device's cache; called as
    // the object is destroyed.
    void LeavePipelines();

    Device* OwnerDevice() const { return device_; }
    // Unique for the life of the process: pipelines are cached by the ids of the objects they are made of.
    uint64_t Id() const { return id_; }
    void GetDeviceImpl(ID3D11Device** device);
    // Application and private references together.
    ULONG TotalRefs() const { return total_.load(); }

private:
    Device* device_;
    std::atomic<ULONG> public_{1};
    std::atomic<ULONG> total_{1};
    uint64_t id_;
    SharedObjectTable* sharingTable_ = nullptr;
    std::string sharingKey_;
};

// A private reference to a device child, as the context's bindings and the views hold them.
template <class T>
class PrivateRef {
public:
    PrivateRef() = default;
    explicit PrivateRef(T* object) : object_(object) {
        if (object_ != nullptr) {
            object_->AddRefPrivate();
        }
    }
    PrivateRef(const PrivateRef& other) : PrivateRef(other.object_) {}
    PrivateRef& operator=(const PrivateRef& other) {
        Reset(other.object_);
        return *this;
    }
    ~PrivateRef() { Reset(nullptr); }
    void Reset(T* object) {
        if (object != nullptr) {
            object->AddRefPrivate();
        }
        if (object_ != nullptr) {
            object_->ReleasePrivate();
        }
        object_ = object;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// The COM side every device child shares: IUnknown's reference counting and ID3D11DeviceChild::GetDevice,
// answered by `Core`, the DeviceChildBase or a class built on it (a texture's core, a view's, a shader's).
template <class Interface, class Core = DeviceChildBase>
class DeviceChild : public Interface, public Core {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return this->AddRefPublic(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->ReleasePublic(); }
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override { this->GetDeviceImpl(device); }

protected:
    using Core::Core;
};

} // namespace kest::d3d11
