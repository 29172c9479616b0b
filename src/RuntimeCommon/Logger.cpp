#include "Logger.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <zmq.hpp>

#include "Config.h"
#include "ConfigText.h"
#include "PerfLog.h"

namespace Kest {

namespace {

using namespace std::chrono_literals;

constexpr char TAG_LETTERS[] = "EWDP";
// A send that the log service does not take within this time drops its entry, so the sender never blocks.
constexpr int SEND_TIMEOUT_MS = 100;
// How long the context may hold unsent messages once the sender ends.
constexpr int LINGER_MS = 1000;
constexpr auto IDLE_POLL = 10ms;
// Safety limits of Shutdown; the sender and the context normally end well within them.
constexpr auto SENDER_EXIT_LIMIT = 5s;
constexpr auto CONTEXT_EXIT_LIMIT = std::chrono::milliseconds(LINGER_MS + 500);

std::atomic<Logger*> madeLogger{nullptr};

// A host name or address ZeroMQ can connect to: letters, digits, dots, hyphens, underscores, and the colons
// and brackets of an IPv6 address.
bool IsUsableHost(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

void Check(int result) {
    if (result != 0) {
        throw zmq::error_t();
    }
}

} // namespace

uint64_t LogLevelTag(LogLevel level) {
    const auto index = static_cast<uint64_t>(level);
    if (index >= 4) {
        throw std::runtime_error("Out of bounds log level");
    }
    return index;
}

Logger& Logger::Instance() {
    static Logger* logger = [] {
        auto* made = new Logger;
        madeLogger.store(made, std::memory_order_release);
        return made;
    }();
    return *logger;
}

Logger* Logger::InstanceIfMade() {
    return madeLogger.load(std::memory_order_acquire);
}

size_t Logger::QueuedCount() {
    std::lock_guard lock(queueMutex);
    return queue.size();
}

// An unreadable setting counts as its default, on, so that a typo in it never silences the log.
bool Logger::EchoEnabled() {
    int setting = echoSetting.load(std::memory_order_acquire);
    if (setting >= 0) {
        return setting == 1;
    }
    std::lock_guard lock(echoMutex);
    setting = echoSetting.load(std::memory_order_relaxed);
    if (setting < 0) {
        try {
            setting = GetConfig<bool>("LOG_WRITE_TO_STDOUT") ? 1 : 0;
        } catch (...) {
            setting = 1;
            ReportSetting("LOG_WRITE_TO_STDOUT", "the console echo stays on");
        }
        echoSetting.store(setting, std::memory_order_release);
    }
    return setting == 1;
}

bool Logger::ForwardingAddress(std::string& host, int& port) {
    std::call_once(forwardingRead, [this] {
        bool hostUsable = false;
        try {
            sendHost = GetConfig<std::string>("LOG_SEND_HOST");
            hostUsable = IsUsableHost(sendHost);
        } catch (...) {
        }
        if (!hostUsable) {
            ReportSetting("LOG_SEND_HOST", "log forwarding is off");
        }
        bool portUsable = false;
        try {
            sendPort = GetConfig<int>("LOG_SEND_PORT");
            portUsable = sendPort >= 1 && sendPort <= 65535;
        } catch (...) {
        }
        if (!portUsable) {
            ReportSetting("LOG_SEND_PORT", "log forwarding is off");
        }
        forwardingUsable = hostUsable && portUsable;
    });
    host = sendHost;
    port = sendPort;
    return forwardingUsable;
}

void Logger::ReportSetting(const char* key, const char* consequence) {
    std::string value;
    try {
        value = "\"" + DisplayConfigText(GetConfigValue(key)) + "\"";
    } catch (const std::exception& error) {
        value = std::string("(") + error.what() + ")";
    } catch (...) {
        value = "(unreadable)";
    }
    Echo(LogLevel::Error, std::string("Unusable setting ") + key + " " + value + ": " + consequence);
}

void Logger::Echo(LogLevel level, const std::string& text) {
    std::FILE* stream = level == LogLevel::Error || level == LogLevel::Warning ? stderr : stdout;
    std::lock_guard lock(stdoutMutex);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void Logger::Write(LogLevel level, const std::string& text, int wait) {
    if (text.empty()) {
        return;
    }
    if (level == LogLevel::Perf) {
        PerfLog::Write(text);
    } else if (EchoEnabled()) {
        Echo(level, text);
    }
    if (forwardingEnded.load()) {
        return;
    }
    {
        std::lock_guard lock(queueMutex);
        if (queue.size() > QUEUE_LIMIT) {
            return;
        }
        queue.emplace_back(level, text);
    }
    if (!senderRunning.load()) {
        // With forwarding off the message stays queued, as when the log service takes nothing, until the
        // queue is full.
        std::string host;
        int port = 0;
        if (!ForwardingAddress(host, port)) {
            return;
        }
        std::lock_guard lock(threadMutex);
        if (!senderRunning.load() && !shutDown && !forwardingEnded.load()) {
            stop = false;
            {
                std::lock_guard doneLock(doneMutex);
                senderDone = false;
            }
            senderThread = std::thread(&Logger::SendLoop, this, std::move(host), port);
            senderRunning = true;
        }
    }
    if (wait == 1) {
        std::lock_guard lock(threadMutex);
        if (senderRunning.load()) {
            stop = true;
            senderThread.join();
            senderRunning = false;
        }
    }
}

void Logger::SendLoop(std::string host, int port) {
    const std::string address = "tcp://" + host + ":" + std::to_string(port);
    void* context = nullptr;
    void* socket = nullptr;
    // No exception may leave this thread: a failure ends forwarding for good and the echo goes on.
    try {
        context = zmq_ctx_new();
        if (context == nullptr) {
            throw zmq::error_t();
        }
        Check(zmq_ctx_set(context, ZMQ_IO_THREADS, 1));
        Check(zmq_ctx_set(context, ZMQ_MAX_SOCKETS, 1023));
        socket = zmq_socket(context, ZMQ_PUSH);
        if (socket == nullptr) {
            throw zmq::error_t();
        }
        Check(zmq_setsockopt(socket, ZMQ_SNDTIMEO, &SEND_TIMEOUT_MS, sizeof SEND_TIMEOUT_MS));
        Check(zmq_setsockopt(socket, ZMQ_LINGER, &LINGER_MS, sizeof LINGER_MS));
        Check(zmq_connect(socket, address.c_str()));
        SendEntries(socket);
    } catch (const std::exception& error) {
        EndForwarding(address, error.what());
    } catch (...) {
        EndForwarding(address, "unknown failure");
    }
    if (socket != nullptr) {
        zmq_close(socket);
    }
    if (context != nullptr) {
        HandOffContext(context);
    }
    std::lock_guard lock(doneMutex);
    senderDone = true;
    doneChanged.notify_all();
}

void Logger::SendEntries(void* socket) {
    for (;;) {
        std::optional<std::pair<LogLevel, std::string>> entry;
        {
            std::lock_guard lock(queueMutex);
            if (!queue.empty()) {
                entry = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (!entry) {
            // Tested only when the queue is empty, so everything queued before a stop is sent.
            if (stop.load()) {
                return;
            }
            std::this_thread::sleep_for(IDLE_POLL);
            continue;
        }
        const char tag = TAG_LETTERS[LogLevelTag(entry->first)];
        const std::string& text = entry->second;
        zmq_msg_t message;
        Check(zmq_msg_init_size(&message, text.size() + 1));
        auto* bytes = static_cast<char*>(zmq_msg_data(&message));
        bytes[0] = tag;
        std::memcpy(bytes + 1, text.data(), text.size());
        int sent;
        // A signal that lands on this thread interrupts the send; the message is still whole, so send it
        // again.
        while ((sent = zmq_msg_send(&message, socket, 0)) < 0 && zmq_errno() == EINTR) {
        }
        if (sent < 0) {
            const zmq::error_t failure;
            zmq_msg_close(&message);
            if (failure.num() != EAGAIN) {
                throw failure;
            }
            // While stopping, a log service that takes nothing will take nothing more: drop the rest.
            if (stop.load()) {
                std::lock_guard lock(queueMutex);
                queue.clear();
            }
        }
    }
}

void Logger::EndForwarding(const std::string& address, const char* reason) {
    forwardingEnded = true;
    {
        std::lock_guard lock(queueMutex);
        queue.clear();
    }
    const std::string line = "Log forwarding to " + address + " stopped: " + reason + "\n";
    std::lock_guard lock(stdoutMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Logger::HandOffContext(void* context) {
    {
        std::lock_guard lock(doneMutex);
        ++contextsAlive;
    }
    // Destroying the context waits for the messages still in its socket, up to the linger time.
    auto destroy = [this, context] {
        zmq_ctx_term(context);
        std::lock_guard lock(doneMutex);
        --contextsAlive;
        doneChanged.notify_all();
    };
    try {
        std::thread(destroy).detach();
    } catch (...) {
        destroy();
    }
}

void Logger::Shutdown() {
    std::unique_lock lock(threadMutex);
    if (shutDown) {
        return;
    }
    shutDown = true;
    if (senderThread.joinable()) {
        stop = true;
        bool done;
        {
            std::unique_lock doneLock(doneMutex);
            done = doneChanged.wait_for(doneLock, SENDER_EXIT_LIMIT, [this] { return senderDone; });
        }
        if (done) {
            senderThread.join();
        } else {
            senderThread.detach();
        }
        senderRunning = false;
    }
    lock.unlock();
    {
        std::unique_lock doneLock(doneMutex);
        doneChanged.wait_for(doneLock, CONTEXT_EXIT_LIMIT, [this] { return contextsAlive == 0; });
    }
    PerfLog::Close();
}

} // namespace Kest
