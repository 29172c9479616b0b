// Names of shared-memory objects as Windows keeps them: an object dies with its creator, and a name is
// removed only while it still refers to the object that was made. Each object carries its creator's stamp in
// an extended attribute, beside its bytes, where no mapping reaches it and its size stays what was asked for;
// a name held by a stamped object whose creator is gone is reclaimed. A file system without user attributes
// (tmpfs before Linux 6.6) keeps no stamps: nothing is then reclaimed, and a killed creator's names stay
// taken as before.
//
// Every name is looked up under one descriptor of the shared-memory folder, taken once, and never past the
// name itself: a link, or a mount point that any user may put there (a directory of its own with a file
// system whose server never answers), is refused before anything on its other side is asked. That takes
// openat2 (Linux 5.6); where it is missing every open fails with ENOSYS rather than walking into mounts.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "kest_platform/shared_objects.h"

namespace kest::platform {
namespace {

struct CreatorStamp {
    uint64_t magic;
    int32_t pid;
    uint32_t pidNamespace; // low bits of the creator's PID namespace inode; 0 when it could not tell
    uint64_t startTime;    // clock ticks after boot, as /proc/<pid>/stat gives it
    uint64_t check;        // magic ^ pid ^ startTime, scrambled: junk rarely passes for a stamp
};
static_assert(sizeof(CreatorStamp) == 32);

constexpr uint64_t kStampMagic = 0x314E574F5453454Bull; // "KESTOWN1"
constexpr int32_t kMaxPid = 4194304;                    // the kernel's PID_MAX_LIMIT
constexpr const char* kShmFolder = "/dev/shm";
constexpr const char* kStampAttribute = "user.kest.creator";

uint64_t CheckOf(const CreatorStamp& stamp) {
    uint64_t value = stamp.magic ^ (uint64_t(uint32_t(stamp.pid)) << 17) ^ stamp.startTime;
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    return value ^ (value >> 29);
}

// The folder, as it was when the process started: what is later mounted over it changes nothing here. Taken
// as the layer loads, before anything could use up the descriptors; taken again on use if that failed.
std::atomic<int> shmFolder{-1};

int ShmFolder() {
    int fd = shmFolder.load(std::memory_order_acquire);
    if (fd >= 0) {
        return fd;
    }
    static std::mutex opening;
    std::lock_guard lock(opening);
    fd = shmFolder.load(std::memory_order_relaxed);
    if (fd < 0) {
        fd = open(kShmFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        shmFolder.store(fd, std::memory_order_release);
    }
    return fd;
}

[[maybe_unused]] const int shmFolderAtStart = ShmFolder();

// The entry a POSIX name stands for: "/name" gives "name"; false (EINVAL) for anything that is not one
// entry of the folder.
bool EntryOf(const std::string& posixName, std::string& entry) {
    if (posixName.size() < 2 || posixName[0] != '/' || posixName.find('/', 1) != std::string::npos ||
        posixName == "/." || posixName == "/..") {
        errno = EINVAL;
        return false;
    }
    entry = posixName.substr(1);
    return true;
}

// Opens an entry of the folder without crossing into another file system or following any link.
int OpenEntry(const std::string& entry, int flags) {
    const int folder = ShmFolder();
    if (folder < 0) {
        return -1;
    }
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    // EAGAIN: a rename elsewhere in the folder raced with the look-up, which is safe to repeat.
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = static_cast<int>(syscall(SYS_openat2, folder, entry.c_str(), &how, sizeof(how)));
        if (fd >= 0 || errno != EAGAIN) {
            break;
        }
    }
    return fd;
}

// The creator's process as /proc shows it: its start time (field 22 of its stat), or nullopt when the
// system says there is no such process. Anything that keeps the file from being read (no descriptor left,
// no permission) gives nullopt in *unknown set: the caller cannot tell and must not guess.
std::optional<uint64_t> StartTimeOf(int32_t pid, bool& unknown) {
    unknown = false;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        unknown = errno != ENOENT && errno != ESRCH;
        return std::nullopt;
    }
    char text[1024];
    const ssize_t length = read(fd, text, sizeof(text) - 1);
    const int error = errno;
    close(fd);
    if (length <= 0) {
        // A process that ended between the open and the read reads as nothing (ESRCH on some kernels).
        unknown = !(length < 0 && error == ESRCH);
        return std::nullopt;
    }
    text[length] = '\0';
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const char* field = std::strrchr(text, ')');
    for (int number = 2; number < 22 && field != nullptr; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    if (field == nullptr) {
        unknown = true;
        return std::nullopt;
    }
    return std::strtoull(field + 1, nullptr, 10);
}

// This process's PID namespace as /proc shows it (low bits of its inode), or 0 when /proc is not this
// process's own view: there, process ids of /proc are not the ones stamps hold.
uint32_t OwnPidNamespace() {
    char self[32] = {};
    struct stat info {};
    if (readlink("/proc/self", self, sizeof(self) - 1) <= 0 || std::strtol(self, nullptr, 10) != getpid() ||
        stat("/proc/self/ns/pid", &info) != 0) {
        return 0;
    }
    const auto low = static_cast<uint32_t>(info.st_ino);
    return low != 0 ? low : 1;
}

// This process's stamp (`self` is its id), or nullopt when its start time or namespace cannot be read now.
std::optional<CreatorStamp> StampOf(int32_t self) {
    const uint32_t pidNamespace = OwnPidNamespace();
    if (pidNamespace == 0) {
        return std::nullopt;
    }
    bool unknown = false;
    const std::optional<uint64_t> started = StartTimeOf(self, unknown);
    if (!started) {
        return std::nullopt;
    }
    CreatorStamp stamp{kStampMagic, self, pidNamespace, *started, 0};
    stamp.check = CheckOf(stamp);
    return stamp;
}

// Read as the layer loads, before anything could use up the descriptors; anew in a forked child, which must
// not pass its objects off as its parent's; and again whenever it is asked for while unknown, since a read
// that found no descriptor free says nothing of the next. Empty while unknown: objects made then go
// unstamped, and are never reclaimed.
std::optional<CreatorStamp> OwnStamp() {
    static std::mutex mutex;
    static int32_t stampedFor = 0;
    static std::optional<CreatorStamp> stamp;
    std::lock_guard lock(mutex);
    const auto self = static_cast<int32_t>(getpid());
    if (stampedFor != self || !stamp) {
        stampedFor = self;
        stamp = StampOf(self);
    }
    return stamp;
}

[[maybe_unused]] const bool stampKnownAtStart = OwnStamp().has_value();

// True when the system says the stamp's creator is gone: no such process, or one of that id that started
// at another time. A creator of another PID namespace, or one whose /proc entry cannot be read, is alive.
bool CreatorGone(const CreatorStamp& stamp) {
    if (stamp.pidNamespace == 0 || stamp.pidNamespace != OwnPidNamespace()) {
        return false;
    }
    bool unknown = false;
    const std::optional<uint64_t> started = StartTimeOf(stamp.pid, unknown);
    return !unknown && (!started || *started != stamp.startTime);
}

// True when the open object is ours (stamped) and its creator is gone.
bool Abandoned(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    CreatorStamp stamp{};
    if (fgetxattr(fd, kStampAttribute, &stamp, sizeof(stamp)) != static_cast<ssize_t>(sizeof(stamp)) ||
        stamp.magic != kStampMagic || stamp.check != CheckOf(stamp) || stamp.pid <= 0 ||
        stamp.pid > kMaxPid) {
        return false;
    }
    return CreatorGone(stamp);
}

// Removes `posixName` when it holds an abandoned object of ours; true when it did.
bool ReclaimIfAbandoned(const std::string& posixName) {
    const int fd = OpenSharedObject(posixName, false);
    if (fd < 0) {
        return false;
    }
    const bool abandoned = Abandoned(fd);
    if (abandoned) {
        UnlinkSharedObjectIfSame(posixName, fd);
    }
    close(fd);
    return abandoned;
}

// Every name that a killed process of ours left behind, once per process: done once the folder was read to
// its end, so that a creation that found no descriptor free to read it leaves the sweep to the next. The walk
// reads the folder alone; each entry is then opened as any name is, so a mount point among them is passed by.
void ReclaimAbandonedOnce() {
    static std::atomic<bool> swept{false};
    static std::mutex sweeping;
    if (swept.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(sweeping);
    if (swept.load(std::memory_order_relaxed)) {
        return;
    }
    const int folder = ShmFolder();
    const int fd = folder < 0 ? -1 : openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
    if (entries == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(entries);
        if (entry == nullptr) {
            swept.store(errno == 0, std::memory_order_release);
            break;
        }
        if (entry->d_name[0] != '.' && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)) {
            ReclaimIfAbandoned(std::string("/") + entry->d_name);
        }
    }
    closedir(entries);
}

// Gives the unnamed object behind `fd` the entry; EEXIST when the entry exists, whatever it is.
int Link(int fd, const std::string& entry) {
    const int folder = ShmFolder();
    if (linkat(fd, "", folder, entry.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
        return -1;
    }
    // Without the privilege that AT_EMPTY_PATH asks for, the descriptor's own link in /proc does the same.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, folder, entry.c_str(), AT_SYMLINK_FOLLOW);
}

} // namespace

int CreateUnnamedSharedObject(uint64_t bytes) {
    const int folder = ShmFolder();
    if (folder < 0) {
        return -1;
    }
    // Before the object's descriptor is taken: a stamp still unknown takes one for a moment to be read.
    const std::optional<CreatorStamp> stamp = OwnStamp();
    const int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    // Without user attributes the object simply goes unstamped.
    if (stamp) {
        fsetxattr(fd, kStampAttribute, &*stamp, sizeof(*stamp), 0);
    }
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int NameSharedObject(int fd, const std::string& posixName) {
    std::string entry;
    if (!EntryOf(posixName, entry)) {
        return -1;
    }
    if (ShmFolder() < 0) {
        return -1;
    }
    ReclaimAbandonedOnce();
    if (Link(fd, entry) == 0) {
        return 0;
    }
    if (errno != EEXIST) {
        return -1;
    }
    if (!ReclaimIfAbandoned(posixName)) {
        errno = EEXIST; // the look at the holder may have left another error behind
        return -1;
    }
    return Link(fd, entry);
}

int OpenSharedObject(const std::string& posixName, bool write) {
    std::string entry;
    if (!EntryOf(posixName, entry)) {
        return -1;
    }
    // Without O_NONBLOCK a FIFO squatting the name would hold the caller until someone opens its other end.
    const int fd = OpenEntry(entry, (write ? O_RDWR : O_RDONLY) | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads and writes of a regular file never block; the flag only mattered for the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void UnlinkSharedObjectIfSame(const std::string& posixName, int fd) {
    std::string entry;
    struct stat made {};
    // An object that no name refers to any more needs no look at the name.
    if (!EntryOf(posixName, entry) || fstat(fd, &made) != 0 || made.st_nlink == 0) {
        return;
    }
    const int folder = ShmFolder();
    if (folder < 0) {
        return;
    }
    // The entry's own status, read under the folder's descriptor: no descriptor is taken, so a process that
    // has none left still lets its names go. A link is not followed. A mount point at the name reads as the
    // root of what is mounted there, from what the kernel holds already (a server that never answers is not
    // asked), and never as our object, which lives in the folder's own file system.
    struct statx named {};
    int result = 0;
    do {
        result = statx(folder, entry.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                       STATX_INO, &named);
    } while (result != 0 && errno == EINTR);
    // Only the object's own user can replace its entry in the sticky folder, and could do so between this
    // look and the unlink, as between any look and unlink by name.
    if (result == 0 && makedev(named.stx_dev_major, named.stx_dev_minor) == made.st_dev &&
        named.stx_ino == made.st_ino) {
        unlinkat(folder, entry.c_str(), 0);
    }
}

} // namespace kest::platform
