// The process's one logging facility: console echo by level, forwarding to the log service, and the perf log.
#pragma once

#include <cstdint>
#include <string>

namespace Kest {

enum class LogLevel : uint64_t {
    Error = 0,
    Warning = 1,
    Debug = 2,
    Perf = 3,
};

// Echoes, queues and forwards one message. Never throws. Every caller passes 0 for wait; 1 stops the sender
// after everything queued has been sent.
void Log(LogLevel level, const std::string& text, int wait);

// Ends logging in order: waits (bounded) for the configuration report, hands every queued message to a log
// service that takes them (waiting about a second at most when none does) and closes the perf log. Log does
// nothing afterwards. The service's main calls it last; it also runs at exit if main did not.
void ShutdownLogging();

// Builds one message and hands it to Log when destroyed.
class LogMessage {
public:
    LogMessage(LogLevel level, const char* text);
    LogMessage(LogLevel level, const std::string& text);
    ~LogMessage();

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    LogMessage& operator<<(const std::string& value);
    LogMessage& operator<<(std::string&& value);
    LogMessage& operator<<(const char* value);
    LogMessage& operator<<(int value);
    LogMessage& operator<<(unsigned int value);
    // Every integer type by name: the fixed-width types, LONG, DWORD and size_t are different ones on each
    // platform.
    LogMessage& operator<<(long value);
    LogMessage& operator<<(unsigned long value);
    LogMessage& operator<<(long long value);
    LogMessage& operator<<(unsigned long long value);
    LogMessage& operator<<(float value);
    LogMessage& operator<<(const void* value);

private:
    LogLevel level;
    std::string text;
};

} // namespace Kest
