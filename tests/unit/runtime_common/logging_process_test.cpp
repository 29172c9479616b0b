// Logging starts once per process, so each case runs the probe afresh with its own configuration, and a PULL
// socket on a free port stands in for the log service.
#include <algorithm>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_contents.h"
#include "probe_runner.h"

namespace {

using Strings = std::vector<std::string>;

// Removes the configuration load report from the wire; it comes from its own thread at any point.
Strings WithoutReport(const Strings& wire, const std::string& taggedReport, int* reportsSeen) {
    // Every copy of the report is counted and dropped, so the caller can demand exactly one; other
    // messages keep their order.
    Strings rest;
    for (const std::string& message : wire) {
        if (message == taggedReport) {
            ++*reportsSeen;
        } else {
            rest.push_back(message);
        }
    }
    return rest;
}

size_t CountLines(const std::string& text, const std::string& start) {
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 only tests whether the line starts with start.
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The lower-case duplicate is an unknown key, since keys are case-sensitive. Wire messages are a
// level letter followed by the text; D messages are echoed to standard output, E and W ones to
// standard error.
TEST(Logging, EchoesByLevelAndForwardsTaggedMessages) {
    TempFolder programData;
    LogService service;
    const std::string port = std::to_string(service.Port());
    const auto config = WriteConfig(programData.Path(), "LOG_SEND_PORT " + port + "\nlog_send_port 1\n");
    const ProbeResult result = RunProbe(ProbePath(), {"wire"}, programData.Path(), &service);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // An unknown key makes the report a Warning: tag W, echoed to standard error with one more newline.
    const std::string report = "Loaded config file at " + config.string() +
                               "\nUnknown config key log_send_port: 1\nLOG_SEND_PORT: " + port + "\n";
    int reports = 0;
    Strings wire = WithoutReport(result.wire, "W" + report, &reports);
    EXPECT_EQ(reports, 1);
    // A stop by the wait flag ends one connection and the next message opens another, so only the last
    // message may overtake.
    ASSERT_FALSE(wire.empty());
    // Comparing sorted copies checks that each message arrived exactly once; removing the one
    // allowed to overtake then checks the order of the rest.
    const Strings expected = {"Dabc7 0.500000", "Ee1",          "Ww1",        "Dn-3 1099511627776 42 0x1234",
                              "Dline1\nline2",  "Dbefore stop", "Dafter stop"};
    Strings sorted = wire;
    Strings sortedExpected = expected;
    std::sort(sorted.begin(), sorted.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sorted, sortedExpected);
    // remove erases every copy, and the sorted check already allows only one.
    wire.erase(std::remove(wire.begin(), wire.end(), "Dafter stop"), wire.end());
    EXPECT_EQ(wire, Strings(expected.begin(), expected.end() - 1));

    EXPECT_EQ(result.out,
              "abc7 0.500000\nn-3 1099511627776 42 0x1234\nline1\nline2\nbefore stop\nafter stop\n");
    // Once the report is struck out, only the E and W messages remain on standard error, in order.
    std::string err = result.err;
    EXPECT_TRUE(RemoveOnce(err, report + "\n")) << err;
    EXPECT_EQ(err, "e1\nw1\n");
}

// With the echo off nothing reaches either stream, not even the report, which is tagged D here
// because no key is unknown. All 3000 messages, x0 to x2999, arrive in order and nothing follows
// them.
TEST(Logging, WithEchoOffForwardsEverythingQueuedAtExitAndIgnoresLateMessages) {
    TempFolder programData;
    LogService service;
    const std::string port = std::to_string(service.Port());
    const auto config =
        WriteConfig(programData.Path(), "LOG_SEND_PORT " + port + "\nLOG_WRITE_TO_STDOUT FALSE\n");
    const ProbeResult result = RunProbe(ProbePath(), {"exit"}, programData.Path(), &service);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string report = "Loaded config file at " + config.string() + "\nLOG_SEND_PORT: " + port +
                               "\nLOG_WRITE_TO_STDOUT: FALSE\n";
    int reports = 0;
    const Strings wire = WithoutReport(result.wire, "D" + report, &reports);
    EXPECT_EQ(reports, 1);
    Strings expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back("Dx" + std::to_string(i));
    }
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// The port comes from UnusedPort, so no listener exists. Each thread line is t, a digit, then 200
// copies of one letter chosen by the digit; t3 is followed by 200 d. A wrong length or a mixed
// letter means two writes interleaved.
TEST(Logging, WithoutALogServiceLogReturnsAtOnceAndLinesNeverMix) {
    TempFolder programData;
    WriteConfig(programData.Path(), "LOG_SEND_PORT " + std::to_string(UnusedPort()) + "\n");
    const ProbeResult result = RunProbe(ProbePath(), {"threads"}, programData.Path(), nullptr);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::istringstream lines(result.out);
    size_t threadLines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("t", 0) == 0) {
            ++threadLines;
            ASSERT_EQ(line.size(), 202u) << line;
            EXPECT_EQ(line, line.substr(0, 2) + std::string(200, char('a' + (line[1] - '0'))));
        }
    }
    EXPECT_EQ(threadLines, 1000u);
    double slowest = 1e9;
    // sscanf returns 1 only when the number after "slowest log ms " was read; slowest starts high
    // so a missed read cannot pass the limit.
    ASSERT_EQ(std::sscanf(result.err.c_str(), "slowest log ms %lf", &slowest), 1) << result.err;
    // Wide margins: a call never waits for the network, and exit waits about a second for unsent messages.
    EXPECT_LT(slowest, 1000.0);
    EXPECT_LT(result.seconds, 15.0);
}

TEST(Logging, QueueHoldsAtMost10001AndAnUnreadablePortNeverStartsForwarding) {
    TempFolder programData;
    // The trailing blank makes the port unreadable as an int.
    WriteConfig(programData.Path(), "LOG_SEND_PORT " + std::to_string(UnusedPort()) + " \n");
    const ProbeResult result = RunProbe(ProbePath(), {"queue"}, programData.Path(), nullptr);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string err = result.err;
    // Reported once, for all 10002 messages.
    EXPECT_EQ(CountLines(err, "Unusable setting LOG_SEND_PORT "), 1u) << err;
    // Drops the first line of standard error; if there is no newline, npos plus one wraps to 0 and
    // nothing is erased.
    err.erase(0, err.find('\n') + 1);
    EXPECT_EQ(err, "queued 10000 10001 10001\n");
    // The dropped message was echoed all the same.
    EXPECT_NE(result.out.find("\nkept\ndropped\n"), std::string::npos);
    // The load report is echoed once on standard output.
    EXPECT_EQ(CountLines(result.out, "Loaded config file at "), 1u);
}

// One forwarding failure: whether a log service listens, host and port overrides, which probe mode
// runs, and the reason expected after "stopped: ".
struct FailureCase {
    const char* name;
    bool listen;
    std::string host; // empty: the default
    int port;         // 0: the service's or an unused port
    bool untagged;
    std::string reason;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class SenderFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SenderFailure, EndsForwardingOnceAndTheEchoGoesOn) {
    const FailureCase& c = GetParam();
    TempFolder programData;
    std::unique_ptr<LogService> service = c.listen ? std::make_unique<LogService>() : nullptr;
    // An explicit port wins, then the service's, then an unused one; RefusedHost, with port 0 and
    // no service, takes an unused port.
    const int port = c.port != 0 ? c.port : service ? service->Port() : UnusedPort();
    std::string config = "LOG_SEND_PORT " + std::to_string(port) + "\n";
    if (!c.host.empty()) {
        config += "LOG_SEND_HOST " + c.host + "\n";
    }
    WriteConfig(programData.Path(), config);
    const ProbeResult result = RunProbe(ProbePath(), {"failure", c.untagged ? "untagged" : "plain"},
                                        programData.Path(), service.get());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string host = c.host.empty() ? "127.0.0.1" : c.host;
    const std::string line =
        "Log forwarding to tcp://" + host + ":" + std::to_string(port) + " stopped: " + c.reason;
    std::string err = result.err;
    // The stop is reported exactly once; after its line is removed, only the warning echo "two" is
    // left.
    EXPECT_EQ(CountLines(err, "Log forwarding"), 1u) << err;
    EXPECT_TRUE(RemoveOnce(err, line + "\n")) << err;
    EXPECT_EQ(err, "two\n");
    EXPECT_NE(result.out.find("one\n"), std::string::npos);
    EXPECT_NE(result.out.find("three\n"), std::string::npos);
    // Only the load report may reach the service, so nothing the probe logs itself is forwarded;
    // with no service the wire is empty.
    for (const std::string& message : result.wire) {
        EXPECT_EQ(message.rfind("DLoaded config file at ", 0), 0u) << message;
    }
    EXPECT_LT(result.seconds, 15.0);
}

// The host ".." is well-formed enough to pass as a setting, but not an address the library takes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SenderFailure,
    testing::Values(FailureCase{"RefusedHost", false, "..", 0, false, "Invalid argument"},
                    FailureCase{"LevelWithoutTag", true, "", 0, true, "Out of bounds log level"}),
    [](const auto& info) { return info.param.name; });

// One unusable setting: its config text, the single report line expected on standard error, and
// whether one, two and three still reach the service.
struct SettingCase {
    const char* name;
    std::string config; // "$PORT" stands for the log service's port
    std::string report; // the one line on standard error
    bool forwarded;
};

void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << c.name;
}

// Replaces every $PORT (five characters) with the port; "LOG_SEND_PORT $PORT" with 40000 becomes
// "LOG_SEND_PORT 40000". The digits put in never contain $PORT, so the loop ends.
std::string WithPort(std::string text, int port) {
    for (size_t at; (at = text.find("$PORT")) != std::string::npos;) {
        text.replace(at, 5, std::to_string(port));
    }
    return text;
}

class LoggingSetting : public testing::TestWithParam<SettingCase> {};

// An unusable setting is reported once, as an Error naming it, and never costs the console echo.
TEST_P(LoggingSetting, IsReportedOnceAndTheEchoGoesOn) {
    const SettingCase& c = GetParam();
    TempFolder programData;
    LogService service;
    WriteConfig(programData.Path(), WithPort(c.config, service.Port()));
    const ProbeResult result = RunProbe(ProbePath(), {"failure", "plain"}, programData.Path(), &service);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::string err = result.err;
    EXPECT_EQ(CountLines(err, "Unusable setting"), 1u) << err;
    EXPECT_TRUE(RemoveOnce(err, c.report + "\n")) << err;
    EXPECT_EQ(err, "two\n");
    EXPECT_NE(result.out.find("one\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("three\n"), std::string::npos) << result.out;
    // Load reports are dropped; the rest must arrive tagged by level in the order logged.
    Strings wire;
    for (const std::string& message : result.wire) {
        if (message.rfind("DLoaded config file at ", 0) != 0) {
            wire.push_back(message);
        }
    }
    EXPECT_EQ(wire, c.forwarded ? (Strings{"Done", "Wtwo", "Dthree"}) : Strings{});
}

// A bad echo flag only keeps the echo on, so forwarding continues. A bad port (not a number, zero,
// above 65535) or a bad host (with a blank, empty, or holding control bytes) turns forwarding off.
// The escape byte appears in the report as the four characters \x1B.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggingSetting,
    testing::Values(SettingCase{"EchoNotABool", "LOG_WRITE_TO_STDOUT maybe\nLOG_SEND_PORT $PORT\n",
                                "Unusable setting LOG_WRITE_TO_STDOUT \"maybe\": the console echo stays on",
                                true},
                    SettingCase{"PortNotANumber", "LOG_SEND_PORT abc\n",
                                "Unusable setting LOG_SEND_PORT \"abc\": log forwarding is off", false},
                    SettingCase{"PortZero", "LOG_SEND_PORT 0\n",
                                "Unusable setting LOG_SEND_PORT \"0\": log forwarding is off", false},
                    SettingCase{"PortAbove65535", "LOG_SEND_PORT 70000\n",
                                "Unusable setting LOG_SEND_PORT \"70000\": log forwarding is off", false},
                    SettingCase{"HostWithABlank", "LOG_SEND_HOST bad host\nLOG_SEND_PORT $PORT\n",
                                "Unusable setting LOG_SEND_HOST \"bad host\": log forwarding is off", false},
                    SettingCase{"HostEmpty", "LOG_SEND_HOST\nLOG_SEND_PORT $PORT\n",
                                "Unusable setting LOG_SEND_HOST \"\": log forwarding is off", false},
                    SettingCase{"HostWithControlBytes", "LOG_SEND_HOST h\x1B[2J\nLOG_SEND_PORT $PORT\n",
                                "Unusable setting LOG_SEND_HOST \"h\\x1B[2J\": log forwarding is off",
                                false}),
    [](const auto& info) { return info.param.name; });

// The probe is copied under bin/ so the perf log, named as the executable's path plus .Perf.Log,
// lands in the temporary folder. Perf messages go to that file and to the service tagged P, never
// to either console stream.
TEST(Logging, PerfMessagesGoToTheFileBesideTheExecutable) {
    TempFolder programData;
    LogService service;
    const std::string port = std::to_string(service.Port());
    WriteConfig(programData.Path(), "LOG_SEND_PORT " + port + "\n");
    const std::filesystem::path probe = programData.Path() / "bin" / "probe";
    std::filesystem::create_directories(probe.parent_path());
    std::filesystem::copy_file(ProbePath(), probe);

    const ProbeResult result = RunProbe(probe, {"perf"}, programData.Path(), &service);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFileContents(probe.string() + ".Perf.Log"), "p1\np2\n");
    EXPECT_EQ(result.out.find("p1"), std::string::npos);
    EXPECT_EQ(result.err, "");
    Strings wire;
    for (const std::string& message : result.wire) {
        if (message.rfind("DLoaded config file at ", 0) != 0) {
            wire.push_back(message);
        }
    }
    EXPECT_EQ(wire, (Strings{"Pp1", "Pp2"}));
}

// The open failure appears once on standard error and is forwarded tagged E ahead of the P
// messages, which still reach the service.
TEST(Logging, APerfLogThatCannotBeOpenedIsReportedOnceAndMessagesStillGo) {
    TempFolder programData;
    LogService service;
    WriteConfig(programData.Path(), "LOG_SEND_PORT " + std::to_string(service.Port()) + "\n");
    const std::filesystem::path probe = programData.Path() / "bin" / "probe";
    std::filesystem::create_directories(probe.parent_path());
    std::filesystem::copy_file(ProbePath(), probe);
    const std::string perfLog = probe.string() + ".Perf.Log";
    std::filesystem::create_directory(perfLog); // a folder cannot be opened as the file

    const ProbeResult result = RunProbe(probe, {"perf"}, programData.Path(), &service);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "Unable to open perf log " + perfLog + "\n");
    Strings wire;
    for (const std::string& message : result.wire) {
        if (message.rfind("DLoaded config file at ", 0) != 0) {
            wire.push_back(message);
        }
    }
    EXPECT_EQ(wire, (Strings{"EUnable to open perf log " + perfLog, "Pp1", "Pp2"}));
}

} // namespace
