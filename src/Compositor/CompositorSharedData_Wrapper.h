// The compositor's view of a client's frame record (SharedFrameRecord.h): it creates the record, writes its
// initial values (without the locks), and reads the eye blocks into private caches under their spin locks.
// The getters read only the caches. Render thread, except SetFrameSync (vsync thread, under the registry's
// mutex), IsIntact (stale-client sweep, under that mutex) and CloseName (stale-client sweep, after it).
#pragma once

#include "ClientWaitBudget.h"
#include "NamedSharedMemory.h"
#include "SharedFrameRecord.h"

#include <KestClient.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace Kest {

class CompositorSharedData_Wrapper {
public:
    virtual ~CompositorSharedData_Wrapper() = default;

    virtual uint8_t GetCompositorState() = 0;
    virtual uint8_t GetConnectionState() = 0;
    virtual bool HasNewLeftFrame() = 0;
    virtual bool HasNewRightFrame() = 0;
    // Every eye other than Right reads the left block.
    virtual uint8_t GetTextureIndex(EKXR_Eye eye) = 0;
    virtual uint64_t GetFrameNumber(EKXR_Eye eye) = 0;
    virtual int64_t GetFrameTimestamp(EKXR_Eye eye) = 0;
    virtual Quaternion GetFrameOrientation(EKXR_Eye eye) = 0;
    // Clears both new-frame bytes; returns the left one's old value.
    virtual bool ClearNewFrameFlags() = 0;
    // Copies both eye blocks into the caches, waiting for each block's lock at most kLockPatience and no
    // longer than `waits` has left. False when a block's lock was not free within that: that cache keeps its
    // earlier values.
    virtual bool RefreshEyeData(const ClientWaitBudget& waits) = 0;
    virtual void SetFrameSync(int value) = 0;
    // False once the record's view no longer maps the shared record: the client cut the object short under
    // it, and the view now holds zeros of its own.
    bool IsIntact() const;
    // Lets the record's name go now; the record stays mapped here until destruction (NamedSharedMemory).
    bool CloseName() { return sharedMemory.CloseName(); }

    // How long a reader waits for an eye block's lock before it gives up for this turn.
    static constexpr std::chrono::milliseconds kLockPatience{2};

protected:
    CompositorSharedData_Wrapper(const std::string& guid, uint32_t size);

    std::string name;
    NamedSharedMemory sharedMemory;
    void* data;
};

template <typename Record>
class CompositorSharedData_WrapperOf : public CompositorSharedData_Wrapper {
public:
    explicit CompositorSharedData_WrapperOf(const std::string& guid);

    uint8_t GetCompositorState() override;
    uint8_t GetConnectionState() override;
    bool HasNewLeftFrame() override;
    bool HasNewRightFrame() override;
    uint8_t GetTextureIndex(EKXR_Eye eye) override;
    uint64_t GetFrameNumber(EKXR_Eye eye) override;
    int64_t GetFrameTimestamp(EKXR_Eye eye) override;
    Quaternion GetFrameOrientation(EKXR_Eye eye) override;
    bool ClearNewFrameFlags() override;
    bool RefreshEyeData(const ClientWaitBudget& waits) override;
    void SetFrameSync(int value) override;

private:
    using Eye = typename Record::Eye;

    Record& Shared() { return *static_cast<Record*>(data); }
    const Eye& Cache(EKXR_Eye eye) const { return eye == EKXR_Eye::Right ? rightCache : leftCache; }

    Eye leftCache;
    Eye rightCache;
};

using CompositorSharedData_Wrapper_V0 = CompositorSharedData_WrapperOf<CompositorSharedDataV0>;
using CompositorSharedData_Wrapper_V4 = CompositorSharedData_WrapperOf<CompositorSharedDataV4>;

extern template class CompositorSharedData_WrapperOf<CompositorSharedDataV0>;
extern template class CompositorSharedData_WrapperOf<CompositorSharedDataV4>;

} // namespace Kest
