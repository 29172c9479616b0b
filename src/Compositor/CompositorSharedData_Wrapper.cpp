#include "CompositorSharedData_Wrapper.h"

#include "SteadyClock.h"

#include "../RuntimeCommon/Log.h"

#include <atomic>
#include <cstring>
#include <type_traits>

namespace Kest {
namespace {

constexpr int64_t kInitialFrameAge = 10'000'000'000; // ns: a fresh record's frames count as stale

template <typename Eye>
Eye EmptyEye() {
    Eye eye{};
    eye.orientation = kIdentityQuaternion;
    return eye;
}

// A new record's first contents go in without its locks. No client has been told its name yet: one that has
// opened it already raced for it, and a lock word it set would hold this thread up, and with it every request
// behind the registration. What such a racer does to the record harms only its own frames.
template <typename Eye>
void WriteFirstBlock(Eye& block, const Eye& value) {
    std::memcpy(&block, &value, sizeof(Eye));
}

// Waits for the block's lock at most kLockPatience, and no longer than the turn's budget has left.
template <typename Eye>
bool ReadBlock(int32_t& lock, const Eye& block, Eye& cache, const ClientWaitBudget& waits) {
    if (!TryLockEyeBlock(lock, waits.Allow(CompositorSharedData_Wrapper::kLockPatience))) {
        return false;
    }
    std::memcpy(&cache, &block, sizeof(Eye));
    UnlockEyeBlock(lock);
    return true;
}

} // namespace

CompositorSharedData_Wrapper::CompositorSharedData_Wrapper(const std::string& guid, uint32_t size)
    : name(guid + SHM_SUFFIX), sharedMemory(name, size, true), data(sharedMemory.Data()) {}

bool CompositorSharedData_Wrapper::IsIntact() const {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(data, &info, sizeof(info)) == sizeof(info) && info.Type == MEM_MAPPED;
}

template <typename Record>
CompositorSharedData_WrapperOf<Record>::CompositorSharedData_WrapperOf(const std::string& guid)
    : CompositorSharedData_Wrapper(guid, sizeof(Record)), leftCache(EmptyEye<Eye>()),
      rightCache(EmptyEye<Eye>()) {
    Record& record = Shared();
    std::atomic_ref<uint8_t>(record.compositorState).store(2);
    std::atomic_ref<uint8_t>(record.connectionState).exchange(2);
    Eye initial = EmptyEye<Eye>();
    initial.timestamp = SteadyNow() - kInitialFrameAge;
    WriteFirstBlock(record.leftEye, initial);
    initial.timestamp = SteadyNow() - kInitialFrameAge;
    WriteFirstBlock(record.rightEye, initial);
    if constexpr (std::is_same_v<Record, CompositorSharedDataV4>) {
        std::atomic_ref<uint8_t>(record.frameSync).store(1);
    }
}

template <typename Record>
uint8_t CompositorSharedData_WrapperOf<Record>::GetCompositorState() {
    return std::atomic_ref<uint8_t>(Shared().compositorState).load();
}

template <typename Record>
uint8_t CompositorSharedData_WrapperOf<Record>::GetConnectionState() {
    return std::atomic_ref<uint8_t>(Shared().connectionState).load();
}

template <typename Record>
bool CompositorSharedData_WrapperOf<Record>::HasNewLeftFrame() {
    return std::atomic_ref<uint8_t>(Shared().leftNewFrame).load() != 0;
}

template <typename Record>
bool CompositorSharedData_WrapperOf<Record>::HasNewRightFrame() {
    return std::atomic_ref<uint8_t>(Shared().rightNewFrame).load() != 0;
}

template <typename Record>
uint8_t CompositorSharedData_WrapperOf<Record>::GetTextureIndex(EKXR_Eye eye) {
    return Cache(eye).textureIndex;
}

template <typename Record>
uint64_t CompositorSharedData_WrapperOf<Record>::GetFrameNumber(EKXR_Eye eye) {
    return Cache(eye).frameNumber;
}

template <typename Record>
int64_t CompositorSharedData_WrapperOf<Record>::GetFrameTimestamp(EKXR_Eye eye) {
    return Cache(eye).timestamp;
}

template <typename Record>
Quaternion CompositorSharedData_WrapperOf<Record>::GetFrameOrientation(EKXR_Eye eye) {
    return Cache(eye).orientation;
}

template <typename Record>
bool CompositorSharedData_WrapperOf<Record>::ClearNewFrameFlags() {
    Record& record = Shared();
    const uint8_t left = std::atomic_ref<uint8_t>(record.leftNewFrame).exchange(0);
    std::atomic_ref<uint8_t>(record.rightNewFrame).exchange(0);
    return left != 0;
}

template <typename Record>
bool CompositorSharedData_WrapperOf<Record>::RefreshEyeData(const ClientWaitBudget& waits) {
    Record& record = Shared();
    const bool left = ReadBlock(record.leftLock, record.leftEye, leftCache, waits);
    const bool right = ReadBlock(record.rightLock, record.rightEye, rightCache, waits);
    return left && right;
}

template <typename Record>
void CompositorSharedData_WrapperOf<Record>::SetFrameSync(int value) {
    if constexpr (std::is_same_v<Record, CompositorSharedDataV4>) {
        std::atomic_ref<uint8_t>(Shared().frameSync).store(static_cast<uint8_t>(value));
    } else {
        Log(LogLevel::Error, "SetFrameSync called on an old data struct!! NEVER DO THIS!", 0);
    }
}

template class CompositorSharedData_WrapperOf<CompositorSharedDataV0>;
template class CompositorSharedData_WrapperOf<CompositorSharedDataV4>;

} // namespace Kest
