/*
 * Keeps two counts per device child: application references, and all references together. The
 * object is deleted when the total reaches zero, and the device holds one reference while any
 * application reference remains. TryAddRef* raise the total only from a nonzero value.
 */
#include "device_child.h"

#include "device.h"
#include "pipeline_cache.h"
#include "shared_objects.h"

namespace kest::d3d11 {
namespace {
// Starts at 1, so no child is given id zero.
std::atomic<uint64_t> nextId{1};
}

DeviceChildBase::DeviceChildBase(Device* device) : device_(device), id_(nextId.fetch_add(1)) {
    device_->AddRef();
}

DeviceChildBase::~DeviceChildBase() {
    if (sharingTable_ != nullptr) {
        sharingTable_->Remove(sharingKey_, this);
    }
}

ULONG DeviceChildBase::AddRefPublic() {
    total_.fetch_add(1);
    const ULONG count = public_.fetch_add(1) + 1;
    if (count == 1) {
        device_->AddRef();
    }
    return count;
}

ULONG DeviceChildBase::ReleasePublic() {
    // device_ is read before the delete below, because the object may already be gone when the
    // device is released.
    const ULONG count = public_.fetch_sub(1) - 1;
    Device* device = device_;
    if (total_.fetch_sub(1) == 1) {
        delete this;
    }
    if (count == 0) {
        device->Release();
    }
    return count;
}

// Raises the total first, so a dying object is refused before its application count changes.
bool DeviceChildBase::TryAddRefPublic() {
    if (!TryAddRefPrivate()) {
        return false;
    }
    if (public_.fetch_add(1) == 0) {
        device_->AddRef();
    }
    return true;
}

bool DeviceChildBase::TryAddRefPrivate() {
    ULONG total = total_.load();
    do {
        if (total == 0) {
            return false;
        }
    } while (!total_.compare_exchange_weak(total, total + 1));
    return true;
}

void DeviceChildBase::EnterSharing(SharedObjectTable* table, std::string key) {
    sharingTable_ = table;
    sharingKey_ = std::move(key);
}

void DeviceChildBase::LeavePipelines() {
    if (PipelineCache* pipelines = device_->PipelinesIfAny()) {
        pipelines->Evict(id_);
    }
}

void DeviceChildBase::AddRefPrivate() {
    total_.fetch_add(1);
}

void DeviceChildBase::ReleasePrivate() {
    if (total_.fetch_sub(1) == 1) {
        delete this;
    }
}

void DeviceChildBase::GetDeviceImpl(ID3D11Device** device) {
    if (device == nullptr) {
        return;
    }
    device_->AddRef();
    *device = device_;
}

} // namespace kest::d3d11
