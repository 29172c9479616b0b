// Everything the compositor holds for one registered client: identity, heartbeat and connect times, the frame
// record, for older clients the distortion record, the client's shared textures and the composited copies of
// its newest frame, and the counters of its frame check.
//
// Threads: constructed on the client endpoint's thread, without the registry's mutex; connectTime and
// lastHeartbeat are used under that mutex only; newFrame is set by the endpoint thread and taken by the
// render thread. The stale-client sweep calls SharedMemoryLost under that mutex, and CloseNames after it,
// while the render thread may use the client: they touch only what their comments name. Everything else after
// construction belongs to the render thread, which runs the frame check with the backend's context lock held.
#pragma once

#include "ClientTextures.h"
#include "ClientWaitBudget.h"
#include "CompositorSharedData_Wrapper.h"
#include "NamedSharedMemory.h"
#include "Quaternion.h"

#include "../Rendering/IRenderingBackend.h"

#include <KestClient.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Kest {

class CompositorClientData {
public:
    // Throws when the client's named objects cannot be created (a name exists already); whatever was made is
    // released again. Without a backend the client gets no textures (its frames are taken in but not copied).
    CompositorClientData(const std::string& guid, int32_t clientType, uint32_t protocolVersion,
                         IRenderingBackend* backend, uint32_t width, uint32_t height);
    ~CompositorClientData();

    CompositorClientData(const CompositorClientData&) = delete;
    CompositorClientData& operator=(const CompositorClientData&) = delete;

    const std::string& GetGuid() const { return clientGUID; }
    int32_t GetClientType() const { return clientType; }
    uint32_t GetProtocolVersion() const { return protocolVersion; }

    // The frame check chosen by the protocol version: announcements from version 5 on, frame numbers before.
    // It waits for the record's locks and the client's keys at most what is left of waits; for the keys not
    // at all while the frame whose keys it could not get last time is still the newest (the frame stays
    // pending). The announcement check reads a record whose lock was not free within its wait again only at
    // the client's next announcement.
    void CheckFrames(const ClientWaitBudget& waits);
    void CheckFrames() { CheckFrames(ClientWaitBudget(SteadyNow())); }
    // A frame announcement (FRAME_HANDOFF): sets the new-frame mark.
    void Announce();
    int64_t GetFrameTimestamp(EKXR_Eye eye);
    Quaternion GetFrameOrientation(EKXR_Eye eye);
    // Null without textures.
    std::shared_ptr<ITexture> GetEyeTexture(EKXR_Eye eye);
    CompositorSharedData_Wrapper& SharedData() { return *sharedData; }
    // Frames taken in so far (copied, or consumed without a copy when the record named no valid texture).
    uint64_t FramesTaken() const { return framesTaken; }
    // True once a frame was copied into the composited textures: before that they show nothing of the
    // client's.
    bool HasDeliveredFrame() const { return delivered; }
    // True once the client cut short the shared memory of its record or of a texture: it cannot be served.
    // Reads the record view's mapping state and the textures' lost marks.
    bool SharedMemoryLost() const;
    // The client's names (its records' and its shared textures') go now, so that no process opens them any
    // more and the GUID can register anew; what the render thread reads and copies from (the records' views,
    // the textures) stays until destruction. Closes only the handles that keep the names. False when some
    // name could not be let go of now (no file descriptor left to check it): a later call closes what is
    // left.
    bool CloseNames();

    int64_t connectTime;
    int64_t lastHeartbeat;
    std::atomic<uint8_t> newFrame;

private:
    enum class Intake { Taken, Pending };

    // The newest frame as the client names it: its announcement count, or its two frame numbers.
    struct FrameMark {
        uint64_t first = 0;
        uint64_t second = 0;
        bool operator==(const FrameMark&) const = default;
    };

    Intake CopyClientFrame(const ClientWaitBudget& waits, FrameMark mark);
    void CheckFramesEvent(const ClientWaitBudget& waits);
    void CheckFramesPolling(const ClientWaitBudget& waits);
    void LogMissedFrames(int64_t now);

    std::optional<NamedSharedMemory> distortionSharedMemory;
    std::string clientGUID;
    uint32_t protocolVersion;
    int32_t clientType;
    std::unique_ptr<CompositorSharedData_Wrapper> sharedData;
    std::unique_ptr<ClientTextures> textures;
    Quaternion leftOrientation = kIdentityQuaternion;
    Quaternion rightOrientation = kIdentityQuaternion;
    uint64_t lastLeftFrame = 0;
    uint64_t lastRightFrame = 0;
    uint64_t warnedLeftFrame = 0;
    uint64_t warnedRightFrame = 0;
    uint32_t missedFrames = 0;
    uint32_t frameChecks = 0;
    int64_t lastSummaryTime = 0;
    uint64_t framesTaken = 0;
    bool warnedTextureIndex = false;
    bool delivered = false;
    // Announcements so far; written by the endpoint thread, read by the render thread.
    std::atomic<uint64_t> announcements{0};
    // Set when the keys of the frame named by keysMissedFor were not free within the turn's wait.
    bool keysMissed = false;
    FrameMark keysMissedFor;
};

} // namespace Kest
