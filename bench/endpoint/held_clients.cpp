/*
 * Registers the requested number of clients over one request socket, each under its own GUID. It
 * then sends every client's heartbeat in turn, every 250 ms, until a signal sets the stop flag.
 */
#include "held_clients.h"

#include "requests.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace kest_bench {
namespace {

std::atomic<bool> stopping{false};

void OnStop(int) {
    stopping.store(true);
}

} // namespace

int HoldClients(int count) {
    // The handlers only set the flag; the loop sees it at its next check, after at most one round
    // of heartbeats and a 250 ms sleep.
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    zmq::context_t context;
    Requester requester(context, kCompositorEndpoint);
    std::vector<std::string> heartbeats;
    for (int i = 0; i < count; ++i) {
        const std::string guid = UniqueGuid("held", i);
        if (!requester.Succeeds(RegistrationBytes(guid), 10000)) {
            std::fprintf(stderr, "bench_endpoint: registration %d refused or unanswered\n", i);
            return 1;
        }
        heartbeats.push_back(RequestBytes(Kest::HEARTBEAT, guid));
    }
    std::printf("registered %d\n", count);
    std::fflush(stdout);
    while (!stopping.load()) {
        for (const std::string& heartbeat : heartbeats) {
            requester.Ask(heartbeat);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return 0;
}

} // namespace kest_bench
