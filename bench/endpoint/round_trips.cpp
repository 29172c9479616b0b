/*
 * Measures request round trips from several threads against any REP endpoint, such as the
 * compositor's or the echo server here. Each thread owns its own Requester and timing vector. The
 * threads share only the context, the failure counter and the end time, and the main thread merges
 * the vectors after joining them. The echo server is a REP loop that returns each message as
 * received.
 */
#include "round_trips.h"

#include "requests.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace kest_bench {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stopping{false};

void OnStop(int) {
    stopping.store(true);
}

} // namespace

int RunEchoServer(int port) {
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::rep);
    socket.set(zmq::sockopt::linger, 0);
    // The 100 ms receive limit makes recv return false often, so the stop flag is checked at least
    // that often.
    socket.set(zmq::sockopt::rcvtimeo, 100);
    socket.bind("tcp://127.0.0.1:" + std::to_string(port));
    std::printf("echo serving on %d\n", port);
    std::fflush(stdout);
    while (!stopping.load()) {
        zmq::message_t message;
        try {
            if (!socket.recv(message)) {
                continue;
            }
            socket.send(message, zmq::send_flags::none);
        } catch (const zmq::error_t&) {
            // EINTR from the stopping signal.
        }
    }
    return 0;
}

int MeasureRoundTrips(const std::string& endpoint, int clients, double seconds) {
    zmq::context_t context;
    const std::string guid = UniqueGuid("rtt", 0);
    Requester registrar(context, endpoint);
    // Ask is used rather than Succeeds, so any reply will do; the echo server, which only returns
    // the request, therefore passes.
    if (!registrar.Ask(RegistrationBytes(guid))) {
        std::fprintf(stderr, "bench_endpoint: no reply from %s\n", endpoint.c_str());
        return 1;
    }
    const std::string heartbeat = RequestBytes(Kest::HEARTBEAT, guid);
    std::vector<std::vector<double>> perClient(static_cast<size_t>(clients));
    std::atomic<int> failures{0};
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Requester requester(context, endpoint);
            // Each thread writes only its own vector, so no lock is needed; perClient is sized
            // before the threads start and is never resized.
            std::vector<double>& times = perClient[size_t(c)];
            // The first round trips set up the connection.
            for (int warm = 0; warm < 20; ++warm) {
                // These asks are neither timed nor counted as failures.
                requester.Ask(heartbeat);
            }
            while (Clock::now() < end) {
                const Clock::time_point sent = Clock::now();
                if (!requester.Ask(heartbeat)) {
                    ++failures;
                    continue;
                }
                times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<double> all;
    for (const auto& times : perClient) {
        all.insert(all.end(), times.begin(), times.end());
    }
    // Elapsed time counts from before the threads start, so it includes their warm-up and the
    // join.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("clients=%d count=%zu median_us=%.2f p99_us=%.2f rps=%.0f failures=%d\n", clients, all.size(),
                Quantile(all, 0.5), Quantile(all, 0.99), double(all.size()) / elapsed, failures.load());
    // Any failed ask makes the exit status 1.
    return failures.load() == 0 ? 0 : 1;
}

} // namespace kest_bench
