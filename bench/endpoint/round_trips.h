// Round trips of HEARTBEAT requests, and the plain echo server they are measured against.
#pragma once

#include <string>

namespace kest_bench {

// A REP socket on 127.0.0.1:port that sends every request back unchanged, until SIGINT or SIGTERM.
int RunEchoServer(int port);

// `clients` threads, each with its own REQ socket, ask HEARTBEAT for one registered GUID as fast as the
// replies come, for `seconds`. Prints one line: clients, count, median_us, p99_us, rps.
int MeasureRoundTrips(const std::string& endpoint, int clients, double seconds);

} // namespace kest_bench
