// Conversions of configuration values, which are held as the strings the file gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kest {

// An optional sign and decimal digits, nothing else, within the range of int. Throws std::runtime_error
// "unable to cast value " + value.
int ParseInt(const std::string& value);

// t, f, true or false in any mix of cases. Throws std::runtime_error "invalid bool value " + value.
bool ParseBool(const std::string& value);

// Comma-separated hexadecimal numbers, each read like a 32-bit strtoul with base 16, keeping its low 16 bits;
// empty pieces are skipped. Throws std::runtime_error "invalid stoul argument" or "stoul argument out of
// range".
std::vector<uint16_t> ParseHexList(const std::string& value);

} // namespace Kest
