// kest-test-client: registers with the compositor, renders each frame into its shared textures under key 0,
// writes its frame record and announces the frame, beats its heartbeat, and ends on SIGINT or SIGTERM.
#include "compositor_link.h"
#include "eye_textures.h"
#include "frame_record.h"
#include "options.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using kest_test_client::Options;

constexpr const char* kEndpoint = "tcp://127.0.0.1:8307";
constexpr auto kHeartbeatPeriod = std::chrono::milliseconds(250);

std::atomic<bool> stopping{false};

// Only stores the atomic flag that the main loop polls.
void OnStop(int) {
    stopping.store(true);
}

int Fail(const std::string& reason) {
    std::fprintf(stderr, "kest-test-client: %s\n", reason.c_str());
    return 2;
}

// One frame per refresh of the simulated display (KEST_SIM_REFRESH_HZ), 90 Hz when it names none.
Clock::duration FramePeriod() {
    // A setting of 60 gives a period of about 16.7 ms. An unset, zero, negative or non-numeric
    // setting falls back to 90 Hz, about 11.1 ms.
    const char* setting = std::getenv("KEST_SIM_REFRESH_HZ");
    const double hz = setting != nullptr ? std::atof(setting) : 0.0;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (hz > 0.0 ? hz : 90.0)));
}

Kest::CompositorClientRequest Request(Kest::MessageType type, const Options& options) {
    Kest::CompositorClientRequest request;
    request.set_messagetype(type);
    request.set_clientguid(options.guid);
    // Only a registration carries the protocol version and client type; heartbeats and frame
    // handoffs send just the type and the GUID.
    if (type == Kest::NEW_CLIENT) {
        request.set_protocolversion(static_cast<int32_t>(options.version));
        request.set_clienttype(static_cast<Kest::CompositorClientType>(options.clientType));
    }
    return request;
}

// Holds what --hang names, makes the compositor want it with one more frame, and waits to be killed.
[[noreturn]] void Hang(const Options& options, kest_test_client::EyeTextures& textures,
                       kest_test_client::FrameRecord& record, kest_test_client::CompositorLink& link) {
    const int64_t stamp =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    // For a key hang, the key is taken before frame 2 is recorded, so the texture that frame names
    // stays held. For a lock hang, the record is written first, and then the left eye block's lock
    // is kept.
    if (options.hang == "key" || options.hang == "key-beating") {
        textures.HoldLeftKey();
        record.Write(0, 2, stamp, options.orientation);
    } else {
        record.Write(0, 2, stamp, options.orientation);
        record.HoldLeftLock();
    }
    if (options.version >= 5) {
        link.Ask(Request(Kest::FRAME_HANDOFF, options), 1000);
    }
    std::printf("hanging\n");
    std::fflush(stdout);
    // stopping is not checked here, so SIGINT and SIGTERM only set the flag, and the process ends
    // only when it is killed.
    for (;;) {
        // A client that keeps its key yet stays alive, so the compositor keeps it.
        if (options.hang == "key-beating") {
            link.Ask(Request(Kest::HEARTBEAT, options), 1000);
            std::this_thread::sleep_for(kHeartbeatPeriod);
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<Options> parsed = kest_test_client::ParseOptions(argc, argv, error);
    if (!parsed) {
        std::fprintf(stderr, "kest-test-client: %s\n%s", error.c_str(), kest_test_client::kUsage);
        return 1;
    }
    const Options& options = *parsed;
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);

    kest_test_client::CompositorLink link(kEndpoint);
    // Registration gets 5 s; a timeout or an unparsable reply is reported as no reply.
    const auto registration = link.Ask(Request(Kest::NEW_CLIENT, options), 5000);
    if (!registration) {
        return Fail("no reply from the compositor at " + std::string(kEndpoint));
    }
    if (!registration->wassuccessful()) {
        return Fail("registration refused (detail " + std::to_string(registration->responsedetail()) + ")");
    }
    kest_test_client::EyeTextures textures;
    kest_test_client::FrameRecord record;
    // Textures open before the record, and either failure ends the run with its reason.
    if (!textures.Open(options.guid, error) || !record.Open(options.guid, options.version, error)) {
        return Fail(error);
    }
    std::printf("registered %s\n", options.guid.c_str());
    std::fflush(stdout);

    const bool announces = options.version >= 5;
    const Clock::duration period = FramePeriod();
    uint64_t framesSent = 0;
    bool reportedDrop = false;
    // Both schedules start now, so the first heartbeat and the first frame go out on the first
    // pass.
    Clock::time_point nextFrame = Clock::now();
    Clock::time_point nextHeartbeat = Clock::now();
    while (!stopping.load()) {
        Clock::time_point now = Clock::now();
        if (options.heartbeat && now >= nextHeartbeat) {
            const auto reply = link.Ask(Request(Kest::HEARTBEAT, options), 1000);
            // A missing reply is not reported; an explicit refusal is reported once.
            if (reply && !reply->wassuccessful() && !reportedDrop) {
                std::fprintf(stderr, "kest-test-client: the compositor no longer knows this client\n");
                reportedDrop = true;
            }
            nextHeartbeat = now + kHeartbeatPeriod;
        }
        // With no frame limit, frames never run out. With a limit of 3, frames 1 to 3 go out and
        // heartbeats continue.
        const bool moreFrames = !options.frames || framesSent < *options.frames;
        if (moreFrames && now >= nextFrame) {
            // Alternates textures 0 and 1, so frame number n (framesSent + 1) names texture (n -
            // 1) % 2.
            const int index = static_cast<int>(framesSent % 2);
            // A failed Paint counts no frame and writes no record; the frame is retried one period
            // later.
            if (textures.Paint(index, options.color, options.pattern, framesSent)) {
                const int64_t stamp =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                        .count();
                record.Write(static_cast<uint8_t>(index), framesSent + 1, stamp, options.orientation);
                if (announces) {
                    link.Ask(Request(Kest::FRAME_HANDOFF, options), 1000);
                }
                ++framesSent;
                // A hang starts after the first frame that painted.
                if (!options.hang.empty()) {
                    Hang(options, textures, record, link);
                }
            }
            nextFrame += period;
            // When a pass runs late by more than a period, the schedule restarts from now instead
            // of sending the missed frames back to back. With a frame due at 100 ms, a period of
            // 11 and now at 150, the next frame is due at 161.
            if (nextFrame < now) {
                nextFrame = now + period;
            }
        }
        now = Clock::now();
        // Sleeps at most 10 ms, or less when a frame or heartbeat is due sooner, so a stop is
        // noticed within about 10 ms plus the pass's work.
        Clock::time_point wake = now + std::chrono::milliseconds(10);
        if (moreFrames && nextFrame < wake) {
            wake = nextFrame;
        }
        if (options.heartbeat && nextHeartbeat < wake) {
            wake = nextHeartbeat;
        }
        std::this_thread::sleep_until(wake);
    }
    return 0;
}
