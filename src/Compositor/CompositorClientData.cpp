/*
 * Holds one client's shared records, distortion memory and textures, and moves its newest frame
 * into the composited textures on each render turn. CheckFrames picks the announcement path for
 * protocol 5 and later and the frame-number polling path before that; both refresh the record,
 * then call CopyClientFrame, which copies under the keys and caches the orientations. Keys that
 * stay held make the frame Pending, so it is retried on later turns without further waits until a
 * newer frame is named. Missed-frame counts are summed and logged every 15 seconds.
 */
#include "CompositorClientData.h"

#include "ClientGuid.h"
#include "SteadyClock.h"

#include "../RuntimeCommon/Log.h"

#include <chrono>
#include <cstdio>

namespace Kest {
namespace {

constexpr int64_t kSummaryPeriod = 15'000'000'000; // ns
// Rates divide by a fixed 15 s: for example 30 missed frames in a period log as 30 * 1000 / 15000
// = 2.000000 fps.
constexpr float kSummaryDivisor = 15000.0f;

std::string Fixed6(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.6f", static_cast<double>(value));
    return text;
}

} // namespace

CompositorClientData::CompositorClientData(const std::string& guid, int32_t clientType,
                                           uint32_t protocolVersion, IRenderingBackend* backend,
                                           uint32_t width, uint32_t height)
    : connectTime(0), lastHeartbeat(0), newFrame(0), clientGUID(guid), protocolVersion(protocolVersion),
      clientType(clientType) {
    // The records first: they are made without the backend's context, so a name that is taken is found
    // before any texture exists.
    if (protocolVersion <= 3) {
        // Protocols 0 to 3 use the V0 record layout, all later ones the V4 layout.
        sharedData = std::make_unique<CompositorSharedData_Wrapper_V0>(guid);
    } else {
        sharedData = std::make_unique<CompositorSharedData_Wrapper_V4>(guid);
    }
    if (protocolVersion < 7) {
        // Only clients below protocol 7 get the separate distortion record.
        distortionSharedMemory.emplace(guid + DIST_SHM_SUFFIX, kDistortionRecordSize, false);
    }
    // Without a backend the client has no textures: GetEyeTexture returns null and CopyClientFrame
    // takes frames without copying.
    if (backend != nullptr) {
        textures = std::make_unique<ClientTextures>(*backend, guid, width, height);
    }
    if (protocolVersion <= 3) {
        Log(LogLevel::Warning,
            "!!===================! WARNING !====================!!\n"
            "!! You are not using the latest client, which means !!\n"
            "!! that your project WILL break in the near future! !!\n"
            "!!==================================================!!",
            0);
    }

    // The timestamps are set after construction finishes, so drawing order and the first stale
    // deadline count from the moment the client is ready.
    connectTime = SteadyNow();
    lastHeartbeat = connectTime;
}

CompositorClientData::~CompositorClientData() = default;

void CompositorClientData::CheckFrames(const ClientWaitBudget& waits) {
    if (protocolVersion >= 5) {
        CheckFramesEvent(waits);
    } else {
        CheckFramesPolling(waits);
    }
}

// The count changes with each announcement and gives CheckFramesEvent its frame mark; newFrame is
// the flag a render turn consumes.
void CompositorClientData::Announce() {
    announcements.fetch_add(1);
    newFrame.store(1);
}

bool CompositorClientData::CloseNames() {
    // Every name is tried even when an earlier one fails, since each call is evaluated before the
    // && with closed.
    bool closed = sharedData->CloseName();
    if (distortionSharedMemory) {
        closed = distortionSharedMemory->CloseName() && closed;
    }
    if (textures) {
        closed = textures->CloseSharedNames() && closed;
    }
    return closed;
}

bool CompositorClientData::SharedMemoryLost() const {
    return !sharedData->IsIntact() || (textures && textures->SharingLost());
}

int64_t CompositorClientData::GetFrameTimestamp(EKXR_Eye eye) {
    return sharedData->GetFrameTimestamp(eye);
}

Quaternion CompositorClientData::GetFrameOrientation(EKXR_Eye eye) {
    // The cached orientations belong to the frame last copied, not to whatever the record holds
    // now.
    return eye == EKXR_Eye::Right ? rightOrientation : leftOrientation;
}

std::shared_ptr<ITexture> CompositorClientData::GetEyeTexture(EKXR_Eye eye) {
    return textures ? textures->GetEyeTexture(eye) : nullptr;
}

// The caller has just refreshed the record's caches.
CompositorClientData::Intake CompositorClientData::CopyClientFrame(const ClientWaitBudget& waits,
                                                                   FrameMark mark) {
    const uint8_t leftIndex = sharedData->GetTextureIndex(EKXR_Eye::Left);
    const uint8_t rightIndex = sharedData->GetTextureIndex(EKXR_Eye::Right);
    if (leftIndex > 1 || rightIndex > 1) {
        // Only a faulty client names a third texture: the frame is used up without being shown.
        if (!warnedTextureIndex) {
            warnedTextureIndex = true;
            LogMessage(LogLevel::Warning, "Client ")
                << GuidForLog(clientGUID) << " names texture index "
                << static_cast<unsigned int>(leftIndex > 1 ? leftIndex : rightIndex)
                << "; its frames with such an index are dropped";
        }
        // Returning Taken lets the polling path move its last frame numbers past the faulty frame.
        sharedData->ClearNewFrameFlags();
        ++framesTaken;
        return Intake::Taken;
    }

    // A client that kept its keys past one wait costs no further waits until it names a newer frame.
    const bool mayWait = !keysMissed || !(mark == keysMissedFor);
    if (textures && !textures->CopyFrame(leftIndex, rightIndex, mayWait ? waits : ClientWaitBudget::None())) {
        keysMissed = true;
        keysMissedFor = mark;
        return Intake::Pending;
    }
    keysMissed = false;
    // Orientations are cached only after a successful copy, so they match the composited textures.
    delivered = true;
    leftOrientation = sharedData->GetFrameOrientation(EKXR_Eye::Left);
    rightOrientation = sharedData->GetFrameOrientation(EKXR_Eye::Right);
    sharedData->ClearNewFrameFlags();
    ++framesTaken;
    return Intake::Taken;
}

void CompositorClientData::CheckFramesEvent(const ClientWaitBudget& waits) {
    ++frameChecks;
    // The mark is taken before the record is read: an announcement that arrives meanwhile stays for the next
    // turn.
    if (newFrame.exchange(0) != 0) {
        // The second field stays 0 here; only the polling path fills both with frame numbers.
        const FrameMark mark{announcements.load(), 0};
        // A record whose lock was kept past its wait is read again only for the next announcement; a frame
        // whose keys were kept stays pending.
        if (sharedData->RefreshEyeData(waits) && CopyClientFrame(waits, mark) == Intake::Pending) {
            newFrame.store(1);
        }
    } else {
        // Counts render turns that found no announcement.
        ++missedFrames;
    }
    LogMissedFrames(SteadyNow());
}

void CompositorClientData::LogMissedFrames(int64_t now) {
    // Logs only once more than 15 s have passed since the last summary.
    if (now - lastSummaryTime <= kSummaryPeriod) {
        return;
    }
    // Only client type 0 is logged, but every client's counters reset each period.
    if (clientType == 0) {
        LogMessage(LogLevel::Debug, "Missed frames summary for client ")
            << GuidForLog(clientGUID) << ":\n    "
            << Fixed6(static_cast<float>(missedFrames) * 1000.0f / kSummaryDivisor) << " fps, "
            << missedFrames << " frames, transferring at "
            << Fixed6(static_cast<float>(frameChecks) * 1000.0f / kSummaryDivisor) << "fps";
    }
    missedFrames = 0;
    frameChecks = 0;
    lastSummaryTime = now;
}

void CompositorClientData::CheckFramesPolling(const ClientWaitBudget& waits) {
    if (!sharedData->RefreshEyeData(waits)) {
        return;
    }
    const uint64_t left = sharedData->GetFrameNumber(EKXR_Eye::Left);
    const uint64_t right = sharedData->GetFrameNumber(EKXR_Eye::Right);
    // Both eyes must have advanced; a Pending copy leaves the last numbers unchanged, so the same
    // frame is retried next turn.
    if (left > lastLeftFrame && right > lastRightFrame) {
        if (CopyClientFrame(waits, FrameMark{left, right}) == Intake::Taken) {
            lastLeftFrame = left;
            lastRightFrame = right;
        }
        return;
    }
    // Warns once per pair of last taken frame numbers, until a new frame is taken and both change.
    if (warnedLeftFrame != lastLeftFrame && warnedRightFrame != lastRightFrame) {
        warnedLeftFrame = lastLeftFrame;
        warnedRightFrame = lastRightFrame;
        LogMessage(LogLevel::Warning, "Didn't get new frames in time:\n\t\t[old:")
            << lastLeftFrame << ", new:" << left << "]\n\t\t[old:" << lastRightFrame << ", new:" << right
            << "]";
    }
}

} // namespace Kest
