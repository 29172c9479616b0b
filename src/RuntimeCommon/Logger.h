// The process's logger, private to the logging module (Log is the way in); tests look at its queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Log.h"

namespace Kest {

// The index of the level's tag letter in "EWDP". Throws std::runtime_error "Out of bounds log level".
uint64_t LogLevelTag(LogLevel level);

class Logger {
public:
    // A message is let in while at most this many wait, so the queue holds at most one more.
    static constexpr size_t QUEUE_LIMIT = 10000;

    // Made by the first call and never destroyed, so that a late Log finds it; Shutdown ends its work.
    static Logger& Instance();
    static Logger* InstanceIfMade();

    void Write(LogLevel level, const std::string& text, int wait);
    void Shutdown();
    size_t QueuedCount();

private:
    Logger() = default;

    bool EchoEnabled();
    // LOG_SEND_HOST and LOG_SEND_PORT, read once; false when either is unusable, which turns forwarding off.
    bool ForwardingAddress(std::string& host, int& port);
    // Reports an unusable logging setting on the console, as an Error.
    void ReportSetting(const char* key, const char* consequence);
    void Echo(LogLevel level, const std::string& text);
    void SendLoop(std::string host, int port);
    void SendEntries(void* socket);
    void EndForwarding(const std::string& address, const char* reason);
    void HandOffContext(void* context);

    std::mutex threadMutex;
    std::thread senderThread;
    std::atomic<bool> stop{false};
    std::mutex stdoutMutex;
    std::mutex queueMutex;
    std::deque<std::pair<LogLevel, std::string>> queue;

    std::atomic<bool> senderRunning{false};
    // Set for the life of the process when the sender failed; the echo goes on.
    std::atomic<bool> forwardingEnded{false};
    bool shutDown = false; // guarded by threadMutex

    std::mutex echoMutex;
    std::atomic<int> echoSetting{-1}; // -1 until LOG_WRITE_TO_STDOUT has been read

    std::once_flag forwardingRead;
    bool forwardingUsable = false; // these three are written once, under forwardingRead
    std::string sendHost;
    int sendPort = 0;

    // The sender's end and the contexts still being destroyed, for the bounded waits of Shutdown.
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool senderDone = false;
    int contextsAlive = 0;
};

} // namespace Kest
