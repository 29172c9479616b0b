// bench_endpoint: the compositor's client endpoint measured from outside (bench/README.md).
#include "frame_latency.h"
#include "held_clients.h"
#include "requests.h"
#include "round_trips.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* kUsage = "usage: bench_endpoint echo PORT\n"
                               "       bench_endpoint rtt ENDPOINT CLIENTS SECONDS\n"
                               "       bench_endpoint latency SECONDS [HZ]\n"
                               "       bench_endpoint hold COUNT\n";

// Accepts only text that strtod reads in full, within [low, high] inclusive; "12x" and an empty
// string fail.
bool Number(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && value >= low && value <= high;
}

} // namespace

int main(int argc, char** argv) {
    // With no arguments the mode is empty and matches nothing, so the usage text is printed.
    const std::string_view mode = argc > 1 ? argv[1] : "";
    double a = 0.0;
    double b = 0.0;
    if (mode == "echo" && argc == 3 && Number(argv[2], 1, 65535, a)) {
        return kest_bench::RunEchoServer(int(a));
    }
    // Counts are truncated from the double: a client count of 2.7 gives 2.
    if (mode == "rtt" && argc == 5 && Number(argv[3], 1, 256, a) && Number(argv[4], 0.1, 3600, b)) {
        return kest_bench::MeasureRoundTrips(argv[2], int(a), b);
    }
    if (mode == "latency" && (argc == 3 || argc == 4) && Number(argv[2], 0.1, 3600, a) &&
        (argc == 3 || Number(argv[3], 1, 1000, b))) {
        // The rate defaults to 90 Hz when HZ is left out.
        return kest_bench::MeasureFrameLatency(a, argc == 4 ? b : 90.0);
    }
    if (mode == "hold" && argc == 3 && Number(argv[2], 1, 256, a)) {
        return kest_bench::HoldClients(int(a));
    }
    std::fputs(kUsage, stderr);
    // Exit status 2 marks a bad command line, apart from the 1 that the modes return on failure.
    return 2;
}
