// Names of shared-memory objects as Windows keeps them: an object dies with its creator, and a name is
// removed only while it still refers to the object that was made. Each object carries its creator's stamp in
// an extended attribute, beside its bytes, where no mapping reaches it and its size stays what was asked for;
// a name held by a stamped object whose creator is gone is reclaimed. A file system without user attributes
// (tmpfs before Linux 6.6) keeps no stamps: nothing is then reclaimed, and a killed creator's names stay
// taken as before.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kest_platform/shared_objects.h"

namespace kest::platform {
namespace {

struct CreatorStamp {
    uint64_t magic;
    int32_t pid;
    uint32_t reserved;
    uint64_t startTime; // clock ticks after boot, as /proc/<pid>/stat gives it
    uint64_t check;     // magic ^ pid ^ startTime, scrambled: junk rarely passes for a stamp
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

// Field 22 of /proc/<pid>/stat; 0 when the process is not there (or cannot be read).
uint64_t StartTimeOf(int32_t pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return 0;
    }
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const char* field = std::strrchr(text, ')');
    if (field == nullptr) {
        return 0;
    }
    for (int number = 2; number < 22 && field != nullptr; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    return field != nullptr ? std::strtoull(field + 1, nullptr, 10) : 0;
}

// Made anew in a forked child, which must not pass its objects off as its parent's.
CreatorStamp OwnStamp() {
    static std::mutex mutex;
    static CreatorStamp stamp{};
    std::lock_guard lock(mutex);
    if (stamp.pid != getpid()) {
        stamp = {kStampMagic, static_cast<int32_t>(getpid()), 0, StartTimeOf(getpid()), 0};
        stamp.check = CheckOf(stamp);
    }
    return stamp;
}

bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    // A process of that id that started at another time is not the creator.
    return StartTimeOf(stamp.pid) != stamp.startTime;
}

// Removes `posixName` when it holds an abandoned object of ours; true when it did.
bool ReclaimIfAbandoned(const std::string& posixName) {
    const int fd = OpenSharedObject(posixName, false);
    if (fd < 0) {
        return false;
    }
    bool reclaimed = false;
    if (Abandoned(fd)) {
        UnlinkSharedObjectIfSame(posixName, fd);
        reclaimed = true;
    }
    close(fd);
    return reclaimed;
}

// Every name that a killed process of ours left behind, once per process.
void ReclaimAbandonedOnce() {
    static std::once_flag swept;
    std::call_once(swept, [] {
        DIR* folder = opendir(kShmFolder);
        if (folder == nullptr) {
            return;
        }
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.') {
                ReclaimIfAbandoned(std::string("/") + entry->d_name);
            }
        }
        closedir(folder);
    });
}

int CreateExclusive(const std::string& posixName, uint64_t bytes) {
    const int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    // Without user attributes the object simply goes unstamped.
    const CreatorStamp stamp = OwnStamp();
    fsetxattr(fd, kStampAttribute, &stamp, sizeof(stamp), 0);
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        const int error = errno;
        UnlinkSharedObjectIfSame(posixName, fd);
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

int CreateOwnedSharedObject(const std::string& posixName, uint64_t bytes) {
    ReclaimAbandonedOnce();
    int fd = CreateExclusive(posixName, bytes);
    if (fd < 0 && errno == EEXIST) {
        if (!ReclaimIfAbandoned(posixName)) {
            errno = EEXIST; // the look at the holder may have left another error behind
            return -1;
        }
        fd = CreateExclusive(posixName, bytes);
    }
    return fd;
}

int OpenSharedObject(const std::string& posixName, bool write) {
    // Without O_NONBLOCK a FIFO squatting the name would hold the caller until someone opens its other end.
    const int fd = shm_open(posixName.c_str(), (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC, 0);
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
    struct stat made {};
    if (fstat(fd, &made) != 0) {
        return;
    }
    const int current = shm_open(posixName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (current < 0) {
        return; // gone already, or something we may not even read: not ours either way
    }
    struct stat named {};
    const bool same = fstat(current, &named) == 0 && SameObject(made, named);
    close(current);
    if (same) {
        shm_unlink(posixName.c_str());
    }
}

} // namespace kest::platform
