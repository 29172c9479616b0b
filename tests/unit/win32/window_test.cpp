/*
 * Tests the layer's windows against the X server beneath them. Each test makes a window of the
 * shared test class through MakeWindow and drives it with the layer's calls. It then checks both
 * the messages the Recorder saw and what a separate XUser connection reads from the X window.
 * Property and RunCommand let a test inspect the X side the way other programs would. Every test
 * calls RequireDisplay first and destroys any window it made.
 */
#include "test_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace kest::test {
namespace {

// Reads up to 1024 32-bit units of the named property, whatever its type; a missing property
// leaves data null and gives an empty string. The length is count, the number of items, which
// equals the byte count only for 8-bit properties such as the titles read here.
std::string Property(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType,
                       &type, &format, &count, &after, &data);
    std::string value(reinterpret_cast<char*>(data), data != nullptr ? count : 0);
    XFree(data);
    return value;
}

// Gathers the command's whole standard output; a failed popen, or a command that prints nothing,
// gives an empty string. Appending one fgets piece at a time keeps lines longer than the buffer
// whole.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        out += buffer;
    }
    pclose(pipe);
    return out;
}

TEST(Window, CreationSendsCreateMessagesWithTheParameterAndNamesTheXWindow) {
    RequireDisplay();
    Recorder recorder;
    // A title unique to this process, as tests share one display.
    const std::string title = "HMD View " + std::to_string(getpid());
    // Widening char by char is enough because the title is pure ASCII.
    const std::wstring wideTitle(title.begin(), title.end());
    HWND window = MakeWindow(recorder, wideTitle.c_str(), CW_USEDEFAULT, CW_USEDEFAULT, 320, 200);
    ASSERT_NE(window, nullptr);

    // WM_NCCREATE must come before WM_CREATE, and both carry the recorder passed as the creation
    // parameter. RecordingProc stored that pointer in GWLP_USERDATA on WM_NCCREATE, which is why
    // the user data equals it.
    ASSERT_GE(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].message, WM_NCCREATE);
    EXPECT_EQ(recorder.seen[1].message, WM_CREATE);
    EXPECT_EQ(recorder.createParams, (std::vector<LPVOID>{&recorder, &recorder}));
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&recorder));
    EXPECT_TRUE(IsWindow(window));

    // The layer draws no frame (see AdjustWindowRect in the class test), so the requested 320 by
    // 200 is the client size on both the layer's side and the X side.
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    UINT width = 0;
    UINT height = 0;
    ASSERT_TRUE(kest::platform::X11ClientSize(window, width, height));
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 200u);

    const unsigned long xwindow = kest::platform::X11WindowOf(window);
    ASSERT_NE(xwindow, 0u);
    XUser user;
    // The title is set twice: as UTF-8 in _NET_WM_NAME and in the older WM_NAME. The window class
    // name shows up as the X class hint's res_class.
    EXPECT_EQ(Property(user.display(), xwindow, "_NET_WM_NAME"), title);
    EXPECT_EQ(Property(user.display(), xwindow, "WM_NAME"), title);
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(user.display(), xwindow, &hint), 0);
    EXPECT_STREQ(hint.res_class, "KestTest_Class");
    // XGetClassHint allocates both strings, so both are freed here.
    XFree(hint.res_name);
    XFree(hint.res_class);
    // xdotool gives up when another test's window goes away while it looks through the tree: try again.
    std::string found;
    for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) {
        found = RunCommand("xdotool search --name '^" + title + "$' 2>/dev/null");
    }
    // xdotool prints each matching id in decimal on its own line, so a single match gives exactly
    // the id followed by a newline.
    EXPECT_EQ(found, std::to_string(xwindow) + "\n");

    // After DestroyWindow, WM_DESTROY and then WM_NCDESTROY are the last two messages. The handle
    // no longer maps to an X window or reports a size.
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    ASSERT_GE(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[recorder.seen.size() - 2].message, WM_DESTROY);
    EXPECT_EQ(recorder.seen.back().message, WM_NCDESTROY);
    EXPECT_EQ(kest::platform::X11WindowOf(window), 0u);
    EXPECT_FALSE(kest::platform::X11ClientSize(window, width, height));
}

// The UTF-8 encoder must join the surrogate pair into one four-byte sequence rather than encoding
// each half. The expected property is therefore V, two bytes for U+00E9, and four bytes for
// U+1F600.
TEST(Window, NonAsciiTitleIsUtf8) {
    RequireDisplay();
    Recorder recorder;
    // U+00E9 and U+1F600 (a surrogate pair in UTF-16).
    const wchar_t title[] = {L'V', 0xE9, 0xD83D, 0xDE00, 0};
    HWND window = MakeWindow(recorder, title);
    ASSERT_NE(window, nullptr);
    XUser user;
    EXPECT_EQ(Property(user.display(), kest::platform::X11WindowOf(window), "_NET_WM_NAME"),
              "V\xC3\xA9\xF0\x9F\x98\x80");
    DestroyWindow(window);
}

// Returning FALSE from WM_NCCREATE aborts creation. No WM_CREATE follows, yet WM_NCDESTROY still
// reaches the procedure, so state set up in WM_NCCREATE can be released.
TEST(Window, RefusedCreationGivesNoWindow) {
    RequireDisplay();
    Recorder recorder;
    recorder.refuseCreate = true;
    EXPECT_EQ(MakeWindow(recorder), nullptr);
    EXPECT_FALSE(recorder.Saw(WM_CREATE));
    EXPECT_TRUE(recorder.Saw(WM_NCDESTROY));
}

// ShowWindow returns whether the window was visible before the call: false the first time, true
// afterwards. A repeated SW_SHOW sends no WM_SHOWWINDOW, while SW_HIDE sends one with wParam
// FALSE.
TEST(Window, ShowWindowMapsOnceAndReportsTheEarlierState) {
    RequireDisplay();
    Recorder recorder;
    HWND window = MakeWindow(recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    const Seen* shown = recorder.First(WM_SHOWWINDOW);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->wParam, static_cast<WPARAM>(TRUE));
    EXPECT_TRUE(UpdateWindow(window));

    XUser user;
    XWindowAttributes attributes{};
    // Once ShowWindow and UpdateWindow have returned, a separate connection must already see the
    // window mapped and viewable.
    ASSERT_NE(XGetWindowAttributes(user.display(), kest::platform::X11WindowOf(window), &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);

    recorder.seen.clear();
    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    EXPECT_FALSE(recorder.Saw(WM_SHOWWINDOW));
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    ASSERT_NE(recorder.First(WM_SHOWWINDOW), nullptr);
    EXPECT_EQ(recorder.First(WM_SHOWWINDOW)->wParam, static_cast<WPARAM>(FALSE));
    DestroyWindow(window);
}

TEST(Window, WindowDataRoundTripsAndBadHandlesAreRefused) {
    RequireDisplay();
    Recorder recorder;
    HWND window = MakeWindow(recorder);
    ASSERT_NE(window, nullptr);

    // The old value returned here is the recorder pointer, which a caller cannot tell from failure
    // by value alone. Clearing the last error beforehand shows that none was set.
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 0x1234), reinterpret_cast<LONG_PTR>(&recorder));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0x1234);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
    // An index outside the supported ones gives 0 and sets ERROR_INVALID_INDEX.
    EXPECT_EQ(GetWindowLongPtrW(window, 12345), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // The recorder is put back so that later messages, WM_SIZE below and the destroy messages, are
    // still recorded.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&recorder));

    // A made-up handle that CreateWindowExW never returned; every call below must refuse it.
    const HWND forged = reinterpret_cast<HWND>(0xBAD0);
    EXPECT_EQ(GetWindowLongPtrW(forged, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(IsWindow(forged));
    EXPECT_FALSE(DestroyWindow(forged));
    EXPECT_FALSE(ShowWindow(forged, SW_SHOW));
    RECT rect;
    EXPECT_FALSE(GetClientRect(forged, &rect));
    EXPECT_EQ(kest::platform::X11WindowOf(forged), 0u);

    // Moving and resizing tells the window its new client size.
    recorder.seen.clear();
    EXPECT_TRUE(MoveWindow(window, 10, 20, 200, 100, TRUE));
    const Seen* size = recorder.First(WM_SIZE);
    ASSERT_NE(size, nullptr);
    // MAKELPARAM packs the width into the low word and the height into the high word (200 and 100
    // here). With no frame these equal the new client size.
    EXPECT_EQ(size->lParam, MAKELPARAM(200, 100));
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 100);
    DestroyWindow(window);
}

// Class names match regardless of case, so the lower-case spelling clashes with the class
// TestClassName already registered.
TEST(Window, ClassesAreRegisteredOnceAndKeptWhileTheyHaveWindows) {
    RequireDisplay();
    TestClassName();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = L"kesttest_class"; // names match whatever the case
    EXPECT_EQ(RegisterClassExW(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // A zero cbSize is refused even when the name is new.
    windowClass.cbSize = 0;
    windowClass.lpszClassName = L"Other_Class";
    EXPECT_EQ(RegisterClassExW(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_EQ(CreateWindowExW(0, L"Missing_Class", L"x", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

    Recorder recorder;
    HWND window = MakeWindow(recorder);
    ASSERT_NE(window, nullptr);
    // A class cannot be unregistered while any window of it exists; the class stays registered for
    // the other tests.
    EXPECT_FALSE(UnregisterClassW(TestClassName(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(window);

    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    RECT rect{0, 0, 1280, 720};
    EXPECT_TRUE(AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE));
    EXPECT_EQ(rect.right - rect.left, 1280); // no frame: the client area is the whole window
}

} // namespace
} // namespace kest::test
