// The configuration file that the unit tests' process loads: values that the getters must refuse sit in keys
// that the program itself never reads.
#pragma once

#include <filesystem>

inline constexpr const char* UNIT_CONFIG_TEXT = "# configuration of the unit test process\n"
                                                "LOG_WRITE_TO_STDOUT FALSE\n"
                                                "LOG_LISTEN_PORT 5397\n"
                                                "STEREO_CAMERA_WIDTH 640  \n"
                                                "KEEP_COMPOSITOR_ALIVE yes\n"
                                                "HARDWARE_TAG_MASK 0x6252,zz\n"
                                                "HARDWARE_LED_INTENSITY ,0x10,,0x12345,\n";

// The folder that PROGRAMDATA names for this process.
const std::filesystem::path& UnitProgramData();
