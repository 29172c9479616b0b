// The device's table of objects that are shared as Direct3D shares them: creating a state whose description
// equals a live one's, or a shader or input layout from the same bytecode, gives that object with a new
// reference instead of a second one.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "d3d11.h"
#include "device_child.h"

namespace kest::d3d11 {

// What identifies a shared object: a tag for its kind, then its description field by field (so that padding,
// which callers leave as it happens to be, plays no part) or its bytecode.
class SharingKey {
public:
    explicit SharingKey(char kind) : bytes_(1, kind) {}
    template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T> SharingKey& operator<<(T value) {
        return Append(&value, sizeof(value));
    }
    SharingKey& Append(const void* data, size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

SharingKey KeyOf(const D3D11_BLEND_DESC& desc);
SharingKey KeyOf(const D3D11_DEPTH_STENCIL_DESC& desc);
SharingKey KeyOf(const D3D11_RASTERIZER_DESC& desc);
SharingKey KeyOf(const D3D11_SAMPLER_DESC& desc);

class Device;
class SharedObjectTable;
SharedObjectTable& SharedObjectsOf(Device* device);

class SharedObjectTable {
public:
    // The live object of `key` with a new application reference; otherwise `make()` makes one (an HRESULT
    // and the object), which is entered under the key when it succeeds. One lock covers the look-up and the
    // making, so two threads asking for the same object get the same one.
    template <class Object, class Make>
    HRESULT FindOrMake(const SharingKey& key, Object*& out, Make make) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(key.Bytes());
        if (found != objects_.end() && found->second->TryAddRefPublic()) {
            out = static_cast<Object*>(found->second);
            return S_OK;
        }
        Object* made = nullptr;
        const HRESULT hr = make(made);
        if (FAILED(hr)) {
            return hr;
        }
        objects_[key.Bytes()] = made;
        made->EnterSharing(this, key.Bytes());
        out = made;
        return S_OK;
    }
    // Called as an entered object is destroyed; a newer object of the same key stays.
    void Remove(const std::string& key, const DeviceChildBase* object);
    size_t Count();

private:
    std::mutex mutex_;
    std::unordered_map<std::string, DeviceChildBase*> objects_;
};

} // namespace kest::d3d11
