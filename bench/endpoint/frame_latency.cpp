/*
 * Measures how long the compositor takes to take a frame after it answers the client's
 * FRAME_HANDOFF, acting as one registered client. After registering, it opens the shared-memory
 * record named by its GUID. At a fixed rate it then writes both eye blocks, sets the new-frame
 * bytes, sends the handoff and polls until both bytes are cleared. Heartbeats go out between
 * frames every 250 ms. The results are printed on one line as nearest-rank quantiles.
 */
#include "frame_latency.h"

#include "requests.h"

#include <SharedFrameRecord.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace kest_bench {
namespace {

using Clock = std::chrono::steady_clock;

// Heartbeats fall due this often; the loop checks before each frame, so one goes out at the first
// frame after each due time.
constexpr auto kHeartbeatPeriod = std::chrono::milliseconds(250);
// How long after the handoff reply the new-frame bytes may stay set before the frame counts as
// missed.
constexpr auto kGiveUp = std::chrono::milliseconds(100);

// Steady-clock nanoseconds, written as each eye's timestamp.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Each eye block is written under its lock with a one-second wait, and an eye whose lock is not
// taken is skipped. The new-frame bytes are set after both blocks, through atomic_ref because the
// record is shared with another process. textureIndex alternates: frame 1 gives 1, frame 2 gives
// 0.
void WriteFrame(Kest::CompositorSharedDataV4& record, uint64_t frame) {
    for (auto [lock, eye] :
         {std::pair{&record.leftLock, &record.leftEye}, std::pair{&record.rightLock, &record.rightEye}}) {
        if (!Kest::TryLockEyeBlock(*lock, std::chrono::seconds(1))) {
            continue;
        }
        eye->textureIndex = uint8_t(frame % 2);
        eye->frameNumber = frame;
        eye->timestamp = Now();
        eye->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        Kest::UnlockEyeBlock(*lock);
    }
    std::atomic_ref<uint8_t>(record.leftNewFrame).store(1);
    std::atomic_ref<uint8_t>(record.rightNewFrame).store(1);
}

// True only when both new-frame bytes are back to zero; the poll after each handoff waits for
// this.
bool Taken(Kest::CompositorSharedDataV4& record) {
    return std::atomic_ref<uint8_t>(record.leftNewFrame).load() == 0 &&
           std::atomic_ref<uint8_t>(record.rightNewFrame).load() == 0;
}

} // namespace

int MeasureFrameLatency(double seconds, double hz) {
    zmq::context_t context;
    Requester requester(context, kCompositorEndpoint);
    const std::string guid = UniqueGuid("latency", 0);
    // Registration may wait up to 10 s; without a successful reply nothing is mapped and the run
    // exits with 1.
    if (!requester.Succeeds(RegistrationBytes(guid), 10000)) {
        std::fprintf(stderr, "bench_endpoint: registration refused or unanswered\n");
        return 1;
    }
    // The record's name is the GUID plus SHM_SUFFIX; only sizeof(CompositorSharedDataV4) bytes are
    // mapped, for reading and writing.
    const std::string name = guid + Kest::SHM_SUFFIX;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    void* view = mapping != nullptr
                     ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Kest::CompositorSharedDataV4))
                     : nullptr;
    if (view == nullptr) {
        std::fprintf(stderr, "bench_endpoint: cannot open %s\n", name.c_str());
        return 1;
    }
    auto& record = *static_cast<Kest::CompositorSharedDataV4*>(view);
    // Both requests are serialised once and resent unchanged each turn.
    const std::string handoff = RequestBytes(Kest::FRAME_HANDOFF, guid);
    const std::string heartbeat = RequestBytes(Kest::HEARTBEAT, guid);

    // The frame period from the rate: 90 Hz gives 1/90 s, about 11.1 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<double> latencies;
    int missed = 0;
    uint64_t frame = 0;
    Clock::time_point nextFrame = Clock::now();
    Clock::time_point nextHeartbeat = Clock::now();
    while (Clock::now() < end) {
        if (Clock::now() >= nextHeartbeat) {
            requester.Ask(heartbeat);
            nextHeartbeat += kHeartbeatPeriod;
        }
        // Deadlines advance by a fixed period from the previous deadline, not from when the work
        // ended, so the rate holds.
        std::this_thread::sleep_until(nextFrame);
        nextFrame += period;
        WriteFrame(record, ++frame);
        // A handoff with no reply (nullopt after Ask's wait, with the socket made anew) is neither
        // measured nor counted as missed.
        if (!requester.Ask(handoff)) {
            continue;
        }
        const Clock::time_point replied = Clock::now();
        Clock::time_point now = replied;
        // Polls every 20 µs; `now` holds the time of the last check, which is the time recorded
        // below.
        while (!Taken(record) && now - replied < kGiveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            now = Clock::now();
        }
        // Checked again because the loop also ends at the 100 ms limit.
        if (!Taken(record)) {
            ++missed;
            continue;
        }
        // The first frames meet the fade-in and the first copies of the textures.
        if (frame > 10) {
            latencies.push_back(std::chrono::duration<double, std::milli>(now - replied).count());
        }
        // If the poll ran past the next deadline, the schedule restarts from now, so sleep_until
        // does not return at once for a burst of catch-up frames.
        if (nextFrame < now) {
            nextFrame = now;
        }
    }
    // The 1.0 quantile is the maximum.
    std::printf("count=%zu median_ms=%.3f p99_ms=%.3f max_ms=%.3f missed=%d\n", latencies.size(),
                Quantile(latencies, 0.5), Quantile(latencies, 0.99), Quantile(latencies, 1.0), missed);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    // Exit status 1 when no frame was measured.
    return latencies.empty() ? 1 : 0;
}

} // namespace kest_bench
