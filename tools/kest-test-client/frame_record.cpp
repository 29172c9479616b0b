/*
 * Maps the client's shared frame record, sized to the V4 layout for protocol version 4 and up or
 * to V0 below, and writes frames into it. Open must succeed first, since Write and HoldLeftLock
 * use the view it maps. Each write updates the two eye blocks, each under its own lock, and only
 * then stores 1 into both new-frame bytes.
 */
#include "frame_record.h"

#include <atomic>
#include <chrono>

namespace kest_test_client {

FrameRecord::~FrameRecord() {
    if (view) {
        UnmapViewOfFile(view);
    }
    if (mapping) {
        CloseHandle(mapping);
    }
}

bool FrameRecord::Open(const std::string& guid, uint32_t version, std::string& error) {
    v4 = version >= 4;
    const std::string name = guid + Kest::SHM_SUFFIX;
    mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (mapping) {
        view =
            MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                          v4 ? sizeof(Kest::CompositorSharedDataV4) : sizeof(Kest::CompositorSharedDataV0));
    }
    // A missing mapping leaves view null, so both kinds of failure land here.
    if (!view) {
        error = "cannot open frame record " + name;
        return false;
    }
    return true;
}

template <typename Record>
void FrameRecord::WriteRecord(Record& record, uint8_t textureIndex, uint64_t frameNumber, int64_t timestamp,
                              const float orientation[4]) {
    for (auto [lock, eye] :
         {std::pair{&record.leftLock, &record.leftEye}, std::pair{&record.rightLock, &record.rightEye}}) {
        // The compositor holds a lock only for the copy of one block.
        if (!Kest::TryLockEyeBlock(*lock, std::chrono::seconds(1))) {
            // An eye whose lock stays taken for a second keeps its old block, yet its new-frame
            // byte below is still raised.
            continue;
        }
        eye->textureIndex = textureIndex;
        eye->frameNumber = frameNumber;
        eye->timestamp = timestamp;
        eye->orientation = {orientation[0], orientation[1], orientation[2], orientation[3]};
        Kest::UnlockEyeBlock(*lock);
    }
    // Atomic stores placed after both unlocks, so the flags are never raised ahead of the block
    // writes.
    std::atomic_ref<uint8_t>(record.leftNewFrame).store(1);
    std::atomic_ref<uint8_t>(record.rightNewFrame).store(1);
}

void FrameRecord::Write(uint8_t textureIndex, uint64_t frameNumber, int64_t timestamp,
                        const float orientation[4]) {
    if (v4) {
        WriteRecord(*static_cast<Kest::CompositorSharedDataV4*>(view), textureIndex, frameNumber, timestamp,
                    orientation);
    } else {
        WriteRecord(*static_cast<Kest::CompositorSharedDataV0*>(view), textureIndex, frameNumber, timestamp,
                    orientation);
    }
}

} // namespace kest_test_client

namespace kest_test_client {

void FrameRecord::HoldLeftLock() {
    int32_t& lock = v4 ? static_cast<Kest::CompositorSharedDataV4*>(view)->leftLock
                       : static_cast<Kest::CompositorSharedDataV0*>(view)->leftLock;
    // The result is ignored, and the lock is never unlocked here.
    Kest::TryLockEyeBlock(lock, std::chrono::seconds(1));
}

} // namespace kest_test_client
