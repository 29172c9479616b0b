/*
 * Starts the probe program as a child process and collects what it produced, with a ZeroMQ PULL
 * socket standing in for the log service. RunProbe spawns the executable with PROGRAMDATA replaced
 * and its standard output and error sent to files. It drains the service while polling the child,
 * then returns both streams, the wire messages, exit code and run time in a ProbeResult.
 * WriteConfig puts the config file where the store looks under that program data folder.
 */
#include "probe_runner.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "file_contents.h"

extern char** environ;

LogService::LogService() : socket(context, zmq::socket_type::pull) {
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::rcvtimeo, 20);
    socket.bind("tcp://127.0.0.1:*");
    const std::string endpoint = socket.get(zmq::sockopt::last_endpoint);
    port = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}

// Keeps receiving until quietTime passes with no message; each empty recv already waits up to 20
// ms, so quietTime 0 returns after the first quiet wait.
std::vector<std::string> LogService::Receive(std::chrono::milliseconds quietTime) {
    std::vector<std::string> messages;
    auto quietSince = std::chrono::steady_clock::now();
    for (;;) {
        zmq::message_t message;
        if (socket.recv(message)) {
            messages.push_back(message.to_string());
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince >= quietTime) {
            return messages;
        }
    }
}

// The socket is declared after the context so it closes first, as the context's shutdown waits for
// open sockets; the port is free again once this returns.
int UnusedPort() {
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::pull);
    socket.set(zmq::sockopt::linger, 0);
    socket.bind("tcp://127.0.0.1:*");
    const std::string endpoint = socket.get(zmq::sockopt::last_endpoint);
    return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}

std::filesystem::path WriteConfig(const std::filesystem::path& programData, const std::string& configText) {
    const std::filesystem::path path = programData / "Kest" / "KestVR.config";
    WriteFileContents(path, configText);
    return path;
}

std::filesystem::path ProbePath() {
    return KEST_PROBE_PATH;
}

ProbeResult RunProbe(const std::filesystem::path& executable, const std::vector<std::string>& args,
                     const std::filesystem::path& programData, LogService* service) {
    TempFolder outputs;
    const std::string outPath = (outputs.Path() / "out").string();
    const std::string errPath = (outputs.Path() / "err").string();

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Drops every PROGRAMDATA entry (12 is the length of "PROGRAMDATA=") and appends one, so
        // the child sees only the given folder.
        if (std::strncmp(*entry, "PROGRAMDATA=", 12) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("PROGRAMDATA=" + programData.string());
    // envp and argv point into environment and argStrings, which must stay unchanged until the
    // spawn returns.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{executable.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptors 1 and 2 are opened onto the files, truncated, before the program
    // starts.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    // posix_spawn takes argv[0] as a path without searching PATH, and returns an error number
    // rather than setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + executable.string());
    }

    ProbeResult result;
    int status = 0;
    for (;;) {
        // With WNOHANG this returns 0 while the child runs; after 60 seconds the child is killed
        // and reaped.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (service != nullptr) {
            // Received while the probe runs, so that its sends never wait for room.
            for (std::string& message : service->Receive(std::chrono::milliseconds(0))) {
                result.wire.push_back(std::move(message));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A killed child gives 128 plus the signal, so the timeout's SIGKILL yields 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (service != nullptr) {
        // After exit, messages still in flight are collected until 300 ms pass with none.
        for (std::string& message : service->Receive(std::chrono::milliseconds(300))) {
            result.wire.push_back(std::move(message));
        }
    }
    result.out = ReadFileContents(outPath);
    result.err = ReadFileContents(errPath);
    return result;
}

// Removes only the first occurrence, and leaves text as it was when part is missing. An empty part
// is found at 0, removes nothing and returns true.
bool RemoveOnce(std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) {
        return false;
    }
    text.erase(at, part.size());
    return true;
}
