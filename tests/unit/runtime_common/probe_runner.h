// Runs the probe program in a fresh process with its own configuration, collecting its console output, its
// exit and what it forwards to a log service.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "temp_folder.h"

// A PULL socket on a free local port, standing in for the log service.
class LogService {
public:
    LogService();
    int Port() const { return port; }
    // The messages that arrive until none has come for quietTime (after at least one short wait).
    std::vector<std::string> Receive(std::chrono::milliseconds quietTime);

private:
    zmq::context_t context;
    zmq::socket_t socket;
    int port = 0;
};

// A local port that nothing listens on.
int UnusedPort();

struct ProbeResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> wire;
    double seconds = 0;
};

// Writes configText as the configuration file under programData.
std::filesystem::path WriteConfig(const std::filesystem::path& programData, const std::string& configText);

// Runs the probe (or a copy of it) with PROGRAMDATA set, receiving on service while it runs.
ProbeResult RunProbe(const std::filesystem::path& executable, const std::vector<std::string>& args,
                     const std::filesystem::path& programData, LogService* service);

std::filesystem::path ProbePath();

// Removes the first occurrence of part from text; false when it is not there.
bool RemoveOnce(std::string& text, const std::string& part);
