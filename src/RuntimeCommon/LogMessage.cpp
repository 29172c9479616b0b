/*
 * Collects one message's text through the streaming operators and hands it to Log with wait 0 when
 * the object is destroyed, so a message built in one statement is logged at that statement's end;
 * strings go in as they are, numbers through std::to_string and pointers through an ostringstream.
 */
#include <sstream>

#include "Log.h"

namespace Kest {

namespace {

// Only the first piece reserves 256 bytes, so a message whose first piece is under 256 bytes can
// grow to 256 without reallocating.
void Append(std::string& text, const char* value, size_t length) {
    if (text.empty()) {
        text.reserve(256);
    }
    text.append(value, length);
}

} // namespace

LogMessage::LogMessage(LogLevel level, const char* text) : level(level) {
    *this << text;
}

LogMessage::LogMessage(LogLevel level, const std::string& text) : level(level) {
    *this << text;
}

// Log catches every exception, so nothing thrown while logging leaves this destructor.
LogMessage::~LogMessage() {
    Log(level, text, 0);
}

LogMessage& LogMessage::operator<<(const std::string& value) {
    Append(text, value.data(), value.size());
    return *this;
}

// With nothing appended yet, the moved string's buffer is taken over instead of copied; otherwise
// it is appended and the argument keeps its contents.
LogMessage& LogMessage::operator<<(std::string&& value) {
    if (text.empty()) {
        text = std::move(value);
    } else {
        text += value;
    }
    return *this;
}

LogMessage& LogMessage::operator<<(const char* value) {
    // A null pointer adds nothing instead of being read.
    if (value != nullptr) {
        Append(text, value, std::char_traits<char>::length(value));
    }
    return *this;
}

LogMessage& LogMessage::operator<<(int value) {
    text += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned int value) {
    text += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(long value) {
    text += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long value) {
    text += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(long long value) {
    text += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long long value) {
    text += std::to_string(value);
    return *this;
}

// std::to_string prints six decimals, so 1.5f becomes "1.500000".
LogMessage& LogMessage::operator<<(float value) {
    text += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(const void* value) {
    std::ostringstream stream;
    stream << value;
    text += stream.str();
    return *this;
}

} // namespace Kest
