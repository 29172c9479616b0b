// Private to the windowing layer: windows, window classes and per-thread message queues. Every field of a
// Window or WindowClass is guarded by UserMutex(); window procedures are always called without it held.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winuser.h"

typedef struct _XDisplay Display;

namespace kest::platform::win32 {

struct QueuedMessage {
    MSG msg{};
    char32_t character = 0; // the text of a key press, for TranslateMessage
};

// A message sent to a window of another thread: the sender waits until the owner has run it.
struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
    void Finish(LRESULT value);
};

struct MessageQueue {
    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Wakes the owner when it waits in GetMessageW.
    void Wake();
    // Clears pending wake-ups; the owner calls it before looking at the queue.
    void DrainWake();

    std::mutex mutex;
    std::deque<QueuedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPosted = false;
    int quitCode = 0;
    // Whether this queue's thread has been told that the X server went away.
    bool serverLossSeen = false;
    bool alive = true;
    int wakeFd = -1;
};

// Appends a message to a queue and wakes its owner; false once the owning thread has ended.
bool Post(MessageQueue& queue, const QueuedMessage& message);

// The calling thread's queue, created on first use and retired when the thread ends.
std::shared_ptr<MessageQueue> CurrentQueue();

struct WindowClass {
    std::wstring name;
    ATOM atom = 0;
    WNDCLASSEXW desc{};
};

// A registered class by name (ASCII letters match either case) or by atom; null when there is none.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name);

struct Window {
    HWND handle = nullptr;
    unsigned long xwindow = 0;
    std::shared_ptr<MessageQueue> queue; // the owning thread's
    std::thread::id owner;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
    bool destroying = false;
};

std::mutex& UserMutex();

// Lookups take UserMutex() themselves; the returned window may be destroyed meanwhile (check `destroying`).
std::shared_ptr<Window> FindWindowOf(HWND handle);
std::shared_ptr<Window> FindWindowOfX(unsigned long xwindow);
// Every window a queue owns; every window of the process for a null queue.
std::vector<std::shared_ptr<Window>> WindowsOfQueue(const MessageQueue* queue);
// Whether a window of the class exists; the caller holds UserMutex().
bool ClassHasWindows(const WindowClass* windowClass);

// Runs the window procedure on the calling thread; 0 for a window that is gone.
LRESULT CallWindowProcOf(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Forgets a window: drops it from the table, destroys its X window and removes its posted messages.
void RetireWindow(const std::shared_ptr<Window>& window);

// The X connection when it is already open, without opening it; null once the X server has gone away.
Display* OpenedX11Display();
// Whether the X server has gone away (found on any connection of the process).
bool X11ConnectionLost();
// True once, to the first caller after the X server has gone away.
bool TakeX11ConnectionLoss();
int X11ConnectionFd(Display* display);
// Reads every X event that has arrived and posts the messages they make to the owning threads' queues.
void DispatchX11Events();
// Fills the cursor position of a message with the last pointer position seen.
POINT LastCursorPosition();
void SetLastCursorPosition(int x, int y);

// Milliseconds since an arbitrary start, for MSG::time.
DWORD MessageTime();

// UTF-16 code units (one per WCHAR) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const WCHAR* text);
std::string Utf16ToUtf8(const WCHAR* text, size_t length);

} // namespace kest::platform::win32

namespace kest::platform::win32 {

// Atoms the windowing layer uses, interned once per connection.
struct X11Atoms {
    unsigned long wmProtocols = 0;
    unsigned long wmDeleteWindow = 0;
    unsigned long netWmName = 0;
    unsigned long utf8String = 0;
};
const X11Atoms& Atoms(Display* display);

} // namespace kest::platform::win32
