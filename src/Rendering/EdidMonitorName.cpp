/*
 * Pure parsing for headset discovery. It cuts a monitor's hardware id out of its device id string.
 * It also scans the four 18-byte descriptors of an EDID base block for a monitor-name descriptor
 * that equals a given name.
 */
#include "EdidMonitorName.h"

namespace Kest {
namespace {

constexpr size_t HARDWARE_ID_START = 8; // just after "MONITOR\"
constexpr size_t DESCRIPTOR_SIZE = 18;
constexpr size_t DESCRIPTOR_OFFSETS[] = {54, 72, 90, 108};
constexpr uint8_t MONITOR_NAME_TAG = 0xFC;
constexpr size_t NAME_START = 5;
constexpr size_t NAME_LENGTH = 13;

} // namespace

std::wstring MonitorHardwareId(const std::wstring& deviceId) {
    if (deviceId.size() <= HARDWARE_ID_START) {
        return {};
    }
    // The search starts at 9, so "MONITOR\ABC1234\x" finds index 15 and yields substr(8, 7),
    // "ABC1234".
    const size_t end = deviceId.find(L'\\', HARDWARE_ID_START + 1);
    return deviceId.substr(HARDWARE_ID_START,
                           end == std::wstring::npos ? std::wstring::npos : end - HARDWARE_ID_START);
}

bool EdidNamesMonitor(const uint8_t* edid, size_t length, const std::string& name) {
    for (size_t offset : DESCRIPTOR_OFFSETS) {
        // A short EDID skips only the descriptors past its end, and no byte beyond length is read.
        if (offset + DESCRIPTOR_SIZE > length) {
            continue;
        }
        const uint8_t* descriptor = edid + offset;
        // A detailed timing block starts with a non-zero pixel clock; only display descriptors carry names.
        if (descriptor[0] != 0 || descriptor[3] != MONITOR_NAME_TAG) {
            continue;
        }
        // The name occupies bytes 5 to 17, which ends the 18-byte descriptor exactly.
        std::string text(reinterpret_cast<const char*>(descriptor + NAME_START), NAME_LENGTH);
        const size_t lineFeed = text.find('\n');
        if (lineFeed != std::string::npos) {
            text.resize(lineFeed);
        }
        const size_t lastNonBlank = text.find_last_not_of(' ');
        // An all-blank name becomes empty, which matches only an empty name.
        text.resize(lastNonBlank == std::string::npos ? 0 : lastNonBlank + 1);
        if (text == name) {
            return true;
        }
    }
    return false;
}

} // namespace Kest
