// Display devices, SetupAPI and the registry on a real X server (a private Xvfb whose one output is
// "screen"), with an EDID attached by kest-edid: the four sources must tell one story.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <setupapi.h>
#include <windows.h>

#include "edid_block.h"

namespace {

// The monitor device setup class; the same value ends the monitor device ID expected below.
const GUID MONITOR_CLASS = {0x4d36e96e, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Runs the tool at the build-time path KEST_EDID_TOOL; on a nonzero exit the ASSERT fails the test
// but returns only from this helper.
void RunEdidTool(const std::string& arguments) {
    const std::string command = std::string(KEST_EDID_TOOL) + " " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct MonitorDevice {
    std::wstring instanceId;
    std::vector<uint8_t> edid;
    bool hasEdid = false;
};

// Lists present monitors through SetupAPI and reads each device key, which must hold either no
// value or exactly one binary value named EDID.
std::vector<MonitorDevice> SetupApiMonitors() {
    std::vector<MonitorDevice> monitors;
    HDEVINFO set = SetupDiGetClassDevsExW(&MONITOR_CLASS, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE,
                                          nullptr, nullptr, nullptr);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD k = 0; SetupDiEnumDeviceInfo(set, k, &device); ++k) {
        MonitorDevice monitor;
        DWORD required = 0;
        // Size probe: the call with a null buffer must fail with ERROR_INSUFFICIENT_BUFFER and
        // report the needed length in required.
        EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &required));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<WCHAR> id(required);
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &device, id.data(), required, nullptr));
        monitor.instanceId = id.data();
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        WCHAR name[128];
        BYTE data[1024];
        DWORD nameLength = 128;
        DWORD dataSize = 4; // too small: the size comes back with ERROR_MORE_DATA
        DWORD type = 0;
        LSTATUS status = RegEnumValueW(key, 0, name, &nameLength, nullptr, &type, data, &dataSize);
        if (status != ERROR_NO_MORE_ITEMS) {
            EXPECT_EQ(status, ERROR_MORE_DATA);
            // 128 bytes is one EDID base block, so the stored EDID has no extension blocks.
            EXPECT_EQ(dataSize, 128u);
            // Both lengths are reset before each call because RegEnumValueW overwrites them.
            nameLength = 128;
            dataSize = sizeof(data);
            EXPECT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, &type, data, &dataSize),
                      ERROR_SUCCESS);
            EXPECT_EQ(std::wstring(name, nameLength), L"EDID");
            EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
            monitor.edid.assign(data, data + dataSize);
            monitor.hasEdid = true;
            nameLength = 128;
            dataSize = sizeof(data);
            // There must be no second value.
            EXPECT_EQ(RegEnumValueW(key, 1, name, &nameLength, nullptr, &type, data, &dataSize),
                      ERROR_NO_MORE_ITEMS);
        }
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        monitors.push_back(monitor);
    }
    // The loop above ends when SetupDiEnumDeviceInfo fails, which must leave ERROR_NO_MORE_ITEMS
    // as the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return monitors;
}

// Checks that the display tree has one output, DISPLAY1, named "screen", with exactly one active,
// non-mirroring monitor, and returns that monitor's DeviceID.
std::wstring MonitorDeviceId() {
    DISPLAY_DEVICEW output = {};
    output.cb = sizeof(output);
    EXPECT_TRUE(EnumDisplayDevicesW(nullptr, 0, &output, 0));
    EXPECT_EQ(std::wstring(output.DeviceName), L"\\\\.\\DISPLAY1");
    EXPECT_EQ(std::wstring(output.DeviceString), L"screen");
    DISPLAY_DEVICEW monitor = {};
    monitor.cb = sizeof(monitor);
    EXPECT_TRUE(EnumDisplayDevicesW(output.DeviceName, 0, &monitor, 0));
    // Masking keeps just these two flags, so other state bits do not affect the check.
    EXPECT_EQ(monitor.StateFlags & (DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_MIRRORING_DRIVER),
              static_cast<DWORD>(DISPLAY_DEVICE_ACTIVE));
    EXPECT_FALSE(EnumDisplayDevicesW(output.DeviceName, 1, &monitor, 0));
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 1, &output, 0)); // Xvfb has one output
    return monitor.DeviceID;
}

// EnumDisplayMonitors callback: data is the vector passed as the LPARAM, and returning TRUE keeps
// the enumeration going.
BOOL CALLBACK CollectRect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    EXPECT_TRUE(GetMonitorInfoW(monitor, &info));
    EXPECT_EQ(std::wstring(info.szDevice), L"\\\\.\\DISPLAY1");
    reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
    return TRUE;
}

class RealDisplay : public testing::Test {
protected:
    // Removes any EDID so the next test starts from the default monitor.
    void TearDown() override { RunEdidTool("--delete"); }
};

TEST_F(RealDisplay, TheFourSourcesAgreeOnAnAttachedEdid) {
    // Maker and product show up in both IDs: MONITOR\KES2A0F for the display device and a
    // DISPLAY\KES2A0F prefix for SetupAPI.
    RunEdidTool("--name 'KEST VR' --maker KES --product 2A0F");
    EXPECT_EQ(MonitorDeviceId(), L"MONITOR\\KES2A0F\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000");

    const std::vector<MonitorDevice> monitors = SetupApiMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].instanceId.rfind(L"DISPLAY\\KES2A0F\\", 0), 0u);
    // The registry EDID must equal BuildEdid with product code 0x2A0F and the other options at
    // their defaults; the error string is not examined.
    EdidOptions options;
    options.productCode = 0x2A0F;
    std::string error;
    EXPECT_EQ(monitors[0].edid, BuildEdid(options, error));

    // The single monitor must cover the server's screen, 1920 x 1080, from the origin.
    std::vector<RECT> rects;
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, CollectRect, reinterpret_cast<LPARAM>(&rects)));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, 1920);
    EXPECT_EQ(rects[0].bottom, 1080);
}

TEST_F(RealDisplay, WithoutAnEdidTheMonitorIsTheDefaultOne) {
    // Deleting first makes the test independent of whatever EDID the server holds when it starts.
    RunEdidTool("--delete");
    EXPECT_EQ(MonitorDeviceId().rfind(L"MONITOR\\Default_Monitor\\", 0), 0u);
    const std::vector<MonitorDevice> monitors = SetupApiMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_FALSE(monitors[0].hasEdid);
}

// Handle values that no call returned must be refused by each API.
TEST(DisplayHandles, ForgedHandlesAreRefused) {
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(reinterpret_cast<HDEVINFO>(0x1234), 0, &device));
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(0x5678), &info));
}

} // namespace
