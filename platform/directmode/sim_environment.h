// Reading the KEST_SIM_* variables of a simulated library: lists, numbers and per-function overrides.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kest::sim {

// The variable's value (or this process's override of it, kest_platform/setting_overrides.h), or `fallback`
// when it is unset.
std::string EnvironmentOr(const char* name, const std::string& fallback);

// The parts of `text` between `separator`s, each without surrounding blanks; nothing for blank text.
std::vector<std::string> SplitTrimmed(const std::string& text, char separator);

// A whole decimal (with an optional sign) or 0x-hexadecimal number within the 64-bit signed range.
std::optional<int64_t> ParseInteger(const std::string& text);

// "WIDTHxHEIGHT", each from 1 to 16384.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);

// What a function does in place of its work: return `status`, or, for `null`, not exist at all.
struct FunctionOverride {
    bool null = false;
    int32_t status = 0;
};

// "Name=status" or "Name=null" items separated by commas. Nothing (and `error` set) when an item is
// malformed.
std::optional<std::map<std::string, FunctionOverride>> ParseOverrides(const std::string& text,
                                                                      std::string& error);

} // namespace kest::sim
