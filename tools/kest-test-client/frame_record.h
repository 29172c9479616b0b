// The client's side of its frame record: it names each eye's newest texture, frame number, time stamp and
// head orientation under the eye blocks' spin locks, then raises the new-frame bytes.
#pragma once

#include <SharedFrameRecord.h>

#include <windows.h>

#include <cstdint>
#include <string>

namespace kest_test_client {

class FrameRecord {
public:
    FrameRecord() = default;
    ~FrameRecord();
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;

    // Opens "<guid>_shm" in the layout of the protocol version. False, with the reason, when it does not
    // open.
    bool Open(const std::string& guid, uint32_t version, std::string& error);
    void Write(uint8_t textureIndex, uint64_t frameNumber, int64_t timestamp, const float orientation[4]);

    // Takes the left eye block's lock and keeps it.
    void HoldLeftLock();

private:
    template <typename Record>
    void WriteRecord(Record& record, uint8_t textureIndex, uint64_t frameNumber, int64_t timestamp,
                     const float orientation[4]);

    HANDLE mapping = nullptr;
    void* view = nullptr;
    bool v4 = true;
};

} // namespace kest_test_client
