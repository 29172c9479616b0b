/*
 * Opens a non-blocking inotify instance on /dev/shm for new names and, when that works, runs Run
 * on its own thread. Run reads events, keeps the names that start with the prefix, opens each
 * read-only without following links, and hands the descriptor to `whole_`, counting the opens and
 * the failed checks. Finish waits, raises `finishing_`, joins the thread, then closes the
 * instance. The counters are plain ints written by the thread, so they are read after Finish,
 * whose join orders those writes first.
 */
#include "new_name_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>

NewNameWatch::NewNameWatch(std::string prefix, std::function<bool(int fd)> whole)
    : prefix_(std::move(prefix)), whole_(std::move(whole)) {
    watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // When the watch cannot be added, the instance is closed and no thread starts, so Watching
    // reports false.
    if (watch_ >= 0 && inotify_add_watch(watch_, "/dev/shm", IN_CREATE) < 0) {
        close(watch_);
        watch_ = -1;
    }
    if (watch_ >= 0) {
        thread_ = std::thread(&NewNameWatch::Run, this);
    }
}

NewNameWatch::~NewNameWatch() {
    Finish();
}

void NewNameWatch::Finish() {
    if (thread_.joinable()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last names' events arrive
        finishing_.store(true);
        thread_.join();
    }
    // Closed only after the join, so the thread never reads a closed descriptor; a second Finish
    // finds nothing left to do.
    if (watch_ >= 0) {
        close(watch_);
        watch_ = -1;
    }
}

void NewNameWatch::Run() {
    alignas(inotify_event) char events[4096];
    for (bool last = false; !last;) {
        // The flag is read before the read, so one more read follows after it turns true and takes
        // in the events queued by then.
        last = finishing_.load();
        // Non-blocking: with nothing queued the length is negative and the inner loop is skipped.
        const ssize_t length = read(watch_, events, sizeof(events));
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Each record is the header plus `len` bytes of padded name; the step is taken before
            // any skip.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // A record with no name is skipped; rfind at position 0 tests for a prefix.
            if (event->len == 0 || std::string(event->name).rfind(prefix_, 0) != 0) {
                continue;
            }
            const int fd =
                open(("/dev/shm/" + std::string(event->name)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                continue; // gone again already
            }
            ++opened_;
            if (!whole_(fd)) {
                ++incomplete_;
            }
            close(fd);
        }
    }
}
