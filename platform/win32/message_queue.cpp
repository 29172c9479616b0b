/*
 * Each thread lazily gets one queue through CurrentQueue. The queue holds posted messages,
 * messages other threads have sent and await answers to, a pending quit request, and an eventfd
 * that wakes the owner. PeekMessageW and GetMessageW go through PeekOnce, which drains the wake
 * counter, answers sent messages and pumps X events before taking the first matching posted
 * message, or WM_QUIT. SendMessageW runs the window procedure directly on the owner thread; from
 * any other thread, it queues a SentMessage and blocks until the owner answers.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

#include "errhandlingapi.h"
#include "user_state.h"

namespace kest::platform::win32 {

// The result is set under the mutex before notifying, so a waiter that checks finished under the
// same mutex cannot miss it.
void SentMessage::Finish(LRESULT value) {
    std::lock_guard lock(mutex);
    result = value;
    finished = true;
    done.notify_all();
}

// If eventfd fails, wakeFd is negative: Wake and DrainWake then do nothing, and waits end only by
// poll's timeout.
MessageQueue::MessageQueue() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MessageQueue::~MessageQueue() {
    if (wakeFd >= 0) {
        close(wakeFd);
    }
}

void MessageQueue::Wake() {
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        // Any nonzero count wakes poll, so the outcome of the write is not needed.
        [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof(one));
    }
}

void MessageQueue::DrainWake() {
    if (wakeFd >= 0) {
        uint64_t count = 0;
        // One read resets the counter to zero whatever it held, so many posts cost a single drain.
        [[maybe_unused]] ssize_t got = read(wakeFd, &count, sizeof(count));
    }
}

bool Post(MessageQueue& queue, const QueuedMessage& message) {
    {
        std::lock_guard lock(queue.mutex);
        // A queue whose thread has ended takes no more messages, and Post reports false.
        if (!queue.alive) {
            return false;
        }
        queue.posted.push_back(message);
    }
    queue.Wake();
    return true;
}

namespace {

// Retires the thread's queue when the thread ends: its windows go away with it, as on Windows, but without
// calling their window procedures, whose objects may be gone by then.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() {
        if (!queue) {
            return;
        }
        // Sent messages are swapped out under the lock and answered with 0 outside it, which
        // releases every sender blocked in SendMessageW.
        std::deque<std::shared_ptr<SentMessage>> unanswered;
        {
            std::lock_guard lock(queue->mutex);
            queue->alive = false;
            unanswered.swap(queue->sent);
        }
        for (auto& sent : unanswered) {
            sent->Finish(0);
        }
        for (auto& window : WindowsOfQueue(queue.get())) {
            RetireWindow(window);
        }
    }
};

thread_local QueueHolder currentQueue;

// The key press last taken from the queue, whose text TranslateMessage turns into a character message.
struct LastKey {
    MSG msg{};
    char32_t character = 0;
};
thread_local LastKey lastKey;

bool IsKeyDown(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

bool Matches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax) {
    // An HWND of -1 selects only messages that have no window; null selects any window.
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd != nullptr) {
            return false;
        }
    } else if (filter != nullptr && msg.hwnd != filter) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

void RunSentMessages(MessageQueue& queue) {
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty()) {
                return;
            }
            // Each message is taken off under the lock and run outside it, so the window procedure
            // may itself send or post to this queue.
            sent = queue.sent.front();
            queue.sent.pop_front();
        }
        sent->Finish(CallWindowProcOf(sent->window, sent->message, sent->wParam, sent->lParam));
    }
}

bool Retrieve(MessageQueue& queue, MSG& out, HWND filter, UINT filterMin, UINT filterMax, UINT remove) {
    std::lock_guard lock(queue.mutex);
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!Matches(it->msg, filter, filterMin, filterMax)) {
            continue;
        }
        out = it->msg;
        if (IsKeyDown(out.message)) {
            lastKey = {out, it->character};
        }
        // Without PM_REMOVE the message stays queued, and a later call returns it again.
        if (remove & PM_REMOVE) {
            queue.posted.erase(it);
        }
        return true;
    }
    // The quit request comes once nothing else is queued, whatever the message range asked for.
    if (queue.quitPosted && (filter == nullptr || filter == reinterpret_cast<HWND>(-1))) {
        // Only a null or -1 filter gets here, so a loop filtered to one window never sees WM_QUIT.
        out = MSG{};
        out.message = WM_QUIT;
        out.wParam = static_cast<WPARAM>(queue.quitCode);
        out.time = MessageTime();
        out.pt = LastCursorPosition();
        if (remove & PM_REMOVE) {
            queue.quitPosted = false;
        }
        return true;
    }
    return false;
}

// A window filter must name a window of the calling thread.
bool FilterIsValid(HWND filter) {
    if (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) {
        return true;
    }
    auto window = FindWindowOf(filter);
    return window && window->owner == std::this_thread::get_id();
}

// Windows are asked to close when the X server goes (DispatchX11Events); a thread that runs a message loop
// with no window of its own is asked to quit instead, so that its loop ends in order as a windowed one does.
void QuitWindowlessLoopWithoutServer(MessageQueue& queue) {
    // serverLossSeen makes this act once per queue, so a quit that has already been removed is not
    // posted again.
    if (queue.serverLossSeen || !X11ConnectionLost()) {
        return;
    }
    queue.serverLossSeen = true;
    if (WindowsOfQueue(&queue).empty()) {
        std::lock_guard lock(queue.mutex);
        queue.quitPosted = true;
        queue.quitCode = 0;
    }
}

bool PeekOnce(MessageQueue& queue, MSG& msg, HWND filter, UINT filterMin, UINT filterMax, UINT remove) {
    // Draining first means a post that lands after this point leaves the counter set, so the next
    // wait returns at once.
    queue.DrainWake();
    RunSentMessages(queue);
    DispatchX11Events();
    QuitWindowlessLoopWithoutServer(queue);
    return Retrieve(queue, msg, filter, filterMin, filterMax, remove);
}

// Sleeps until a message is posted to the queue or X input arrives. Events that another thread's X call has
// already read off the connection do not wake poll(), so the wait is also cut short now and then.
void WaitForInput(MessageQueue& queue) {
    // Only the eventfd is watched while no X display is open, and the 50 ms timeout bounds every
    // wait.
    pollfd fds[2] = {{queue.wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (Display* display = OpenedX11Display()) {
        fds[1].fd = X11ConnectionFd(display);
        count = 2;
    }
    poll(fds, count, 50);
}

char32_t CharacterOfVirtualKey(WPARAM key) {
    if (key >= 'A' && key <= 'Z') {
        // Letters map to lowercase, as for an unshifted key: 'A' (0x41) gives 'a'.
        return static_cast<char32_t>(key - 'A' + 'a');
    }
    if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_ESCAPE || key == VK_BACK ||
        key == VK_TAB) {
        return static_cast<char32_t>(key);
    }
    if (key == VK_RETURN) {
        return U'\r';
    }
    return 0;
}

void PostToFront(MessageQueue& queue, const MSG& msg) {
    std::lock_guard lock(queue.mutex);
    // Pushing to the front makes the character the next message that a matching retrieval returns.
    queue.posted.push_front(QueuedMessage{msg, 0});
}

} // namespace

std::shared_ptr<MessageQueue> CurrentQueue() {
    if (!currentQueue.queue) {
        currentQueue.queue = std::make_shared<MessageQueue>();
    }
    return currentQueue.queue;
}

DWORD MessageTime() {
    // Gives the milliseconds since the first call in the process, cut to DWORD's range by the
    // cast.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace kest::platform::win32

using namespace kest::platform::win32;

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!FilterIsValid(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto queue = CurrentQueue();
    return PeekOnce(*queue, *msg, window, filterMin, filterMax, removeMessage) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!FilterIsValid(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto queue = CurrentQueue();
    // Loops until something matches, sleeping in WaitForInput between passes; WM_QUIT ends the
    // loop with FALSE.
    while (!PeekOnce(*queue, *msg, window, filterMin, filterMax, PM_REMOVE)) {
        WaitForInput(*queue);
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QueuedMessage queued;
    queued.msg = MSG{window, message, wParam, lParam, MessageTime(), LastCursorPosition()};
    // A null window posts to the calling thread's own queue as a thread message.
    if (window == nullptr) {
        Post(*CurrentQueue(), queued);
        return TRUE;
    }
    auto target = FindWindowOf(window);
    // Also fails when the owner thread has ended and its queue no longer takes messages.
    if (!target || !Post(*target->queue, queued)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    auto queue = CurrentQueue();
    // Only a flag and a code are set; Retrieve delivers WM_QUIT once no posted message matches.
    std::lock_guard lock(queue->mutex);
    queue->quitPosted = true;
    queue->quitCode = exitCode;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto target = FindWindowOf(window);
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (target->owner == std::this_thread::get_id()) {
        return CallWindowProcOf(window, message, wParam, lParam);
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    {
        std::lock_guard lock(target->queue->mutex);
        // This check runs under the lock QueueHolder takes to retire the queue, so a message is
        // either queued in time to be answered with 0, or refused here.
        if (!target->queue->alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        target->queue->sent.push_back(sent);
    }
    target->queue->Wake();
    // While waiting, answer what other threads send to this one, so two threads sending to each other do not
    // wait for ever.
    auto own = CurrentQueue();
    std::unique_lock lock(sent->mutex);
    while (!sent->finished) {
        // Finish notifies under this same mutex, so a result set between wakeups is seen at the
        // next check.
        sent->done.wait_for(lock, std::chrono::milliseconds(20));
        if (!sent->finished) {
            lock.unlock();
            RunSentMessages(*own);
            lock.lock();
        }
    }
    return sent->result;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (msg == nullptr) {
        return FALSE;
    }
    if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) {
        return TRUE;
    }
    if (!IsKeyDown(msg->message)) {
        return FALSE;
    }
    const MSG& last = lastKey.msg;
    // A message that matches the last retrieved key press in every field uses the character stored
    // with it; any other falls back to the virtual-key mapping.
    const bool fromQueue = last.hwnd == msg->hwnd && last.message == msg->message &&
                           last.wParam == msg->wParam && last.lParam == msg->lParam && last.time == msg->time;
    const char32_t character = fromQueue ? lastKey.character : CharacterOfVirtualKey(msg->wParam);
    if (character == 0) {
        return TRUE;
    }
    MSG out = *msg;
    out.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    auto queue = CurrentQueue();
    // For U+1F600: 0x1F600 - 0x10000 = 0xF600, so the low unit is 0xDC00 + 0x200 = 0xDE00 and the
    // high unit is 0xD800 + 0x3D = 0xD83D.
    if (character >= 0x10000) {
        // Two character messages, high surrogate first: pushed to the front in reverse.
        out.wParam = 0xDC00 + ((character - 0x10000) & 0x3FF);
        PostToFront(*queue, out);
        out.wParam = 0xD800 + ((character - 0x10000) >> 10);
    } else {
        out.wParam = character;
    }
    PostToFront(*queue, out);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) {
        return 0;
    }
    auto window = FindWindowOf(msg->hwnd);
    // A window owned by another thread is refused rather than having its procedure run on the
    // wrong thread.
    if (!window || window->owner != std::this_thread::get_id()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CallWindowProcOf(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4: the context bit says Alt was down.
        if (wParam == VK_F4 && (lParam & (1 << 29)) != 0) {
            // Goes through SC_CLOSE, so a window procedure that handles WM_SYSCOMMAND sees the
            // close before WM_CLOSE.
            SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessageW(window, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        return 0;
    }
}
