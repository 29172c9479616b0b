// Runs one logging or path scenario in a fresh process, since logging starts once per process. The process
// tests give it a configuration through PROGRAMDATA and look at its console, its perf log and the wire.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "ConfigReport.h"
#include "ExePath.h"
#include "Log.h"
#include "Logger.h"

namespace {

using namespace std::chrono_literals;
using Kest::Log;
using Kest::LogLevel;
using Kest::LogMessage;

// Logs a fixed sequence that mixes streamed and plain calls, an empty text, several number types,
// a pointer and a line break. Each streamed message lives in its own block so that it is finished
// before the next call.
int Wire() {
    {
        LogMessage message(LogLevel::Debug, "abc");
        message << 7 << " " << 0.5f;
    }
    Log(LogLevel::Error, "e1", 0);
    Log(LogLevel::Warning, "w1", 0);
    Log(LogLevel::Debug, "", 0);
    {
        LogMessage message(LogLevel::Debug, std::string("n"));
        message << -3 << " " << uint64_t(1099511627776ull) << " " << 42u << " "
                << reinterpret_cast<const void*>(0x1234);
    }
    Log(LogLevel::Debug, "line1\nline2", 0);
    // Only this call passes 1 as the last argument, and the texts let the process tests tell the
    // calls on either side of it apart.
    Log(LogLevel::Debug, "before stop", 1);
    Log(LogLevel::Debug, "after stop", 0);
    return 0;
}

// Four threads log 250 messages of 202 characters each at the same time, and the slowest single
// call in milliseconds goes to stderr. Each thread writes only its own slot of slowest, and the
// slots are read only after every join.
int Threads() {
    std::vector<std::thread> threads;
    std::vector<double> slowest(4, 0.0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &slowest] {
            const std::string text = "t" + std::to_string(t) + std::string(200, char('a' + t));
            for (int i = 0; i < 250; ++i) {
                const auto start = std::chrono::steady_clock::now();
                Log(LogLevel::Debug, text, 0);
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                slowest[t] = std::max(slowest[t], took.count());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::fprintf(stderr, "slowest log ms %f\n", *std::max_element(slowest.begin(), slowest.end()));
    return 0;
}

// Prints three queue sizes to stderr: at the limit, after one more message and after another. The
// process test judges the limit from these sizes.
int Queue() {
    // The load report is a message too; let it be queued before counting.
    Kest::GetConfigValue("LOG_SEND_HOST");
    Kest::WaitForConfigReports(std::chrono::seconds(10));
    Kest::Logger& logger = Kest::Logger::Instance();
    // Starting from what is already queued adds just enough messages to reach QUEUE_LIMIT. When
    // the queue is already at or past the limit, the loop adds nothing.
    for (size_t i = logger.QueuedCount(); i < Kest::Logger::QUEUE_LIMIT; ++i) {
        Log(LogLevel::Debug, "m" + std::to_string(i), 0);
    }
    const size_t full = logger.QueuedCount();
    Log(LogLevel::Debug, "kept", 0);
    const size_t afterKept = logger.QueuedCount();
    Log(LogLevel::Debug, "dropped", 0);
    std::fprintf(stderr, "queued %zu %zu %zu\n", full, afterKept, logger.QueuedCount());
    return 0;
}

// Logs three messages 300 ms apart at mixed levels, optionally preceded by one whose level is the
// raw value 7 instead of a named level.
int Failure(bool untagged) {
    if (untagged) {
        Log(static_cast<LogLevel>(7), "untagged", 0);
    }
    Log(LogLevel::Debug, "one", 0);
    std::this_thread::sleep_for(300ms);
    Log(LogLevel::Warning, "two", 0);
    std::this_thread::sleep_for(300ms);
    Log(LogLevel::Debug, "three", 0);
    return 0;
}

// Queues 3000 messages with a single pause after the 1500th, shuts logging down, then logs through
// both call forms. The process test can then see what arrived and how the late calls end.
int Exit() {
    for (int i = 0; i < 3000; ++i) {
        Log(LogLevel::Debug, "x" + std::to_string(i), 0);
        if (i == 1499) {
            // The sender finds the queue empty in between and must keep going.
            std::this_thread::sleep_for(100ms);
        }
    }
    Kest::ShutdownLogging();
    Log(LogLevel::Error, "late", 0);
    LogMessage(LogLevel::Debug, "late message") << 1;
    return 0;
}

int Perf() {
    Log(LogLevel::Perf, "p1", 0);
    Log(LogLevel::Perf, "p2", 0);
    return 0;
}

// Prints the two GetExePath results on separate lines. An exception is printed to stdout too, so
// the test reads a single stream.
int ExePath() {
    try {
        std::printf("%s\n%s\n", Kest::GetExePath(true).c_str(), Kest::GetExePath(false).c_str());
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A missing scenario becomes the empty string, which matches nothing and exits with 2. Only
    // failure reads a second argument.
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "wire") {
        return Wire();
    }
    if (scenario == "threads") {
        return Threads();
    }
    if (scenario == "queue") {
        return Queue();
    }
    if (scenario == "failure") {
        return Failure(argc > 2 && std::strcmp(argv[2], "untagged") == 0);
    }
    if (scenario == "exit") {
        return Exit();
    }
    if (scenario == "perf") {
        return Perf();
    }
    if (scenario == "exe-path") {
        return ExePath();
    }
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
}
