// Shared-memory objects against the process at the other end: a mapping outlives its object being cut short
// under it, a killed creator's names come back, nothing that is not a gone creator's object is touched, and
// no name is looked up past a link or into a mount that someone put in its place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "kest_platform/shared_objects.h"
#include "new_name_watch.h"
#include "windows.h"

namespace {

constexpr size_t kPage = 4096;
const char kMarker[] = "the bytes someone else put here";

std::string TestName(const std::string& tag) {
    return "kest-test-" + std::to_string(getpid()) + "-" + tag;
}

std::string PathOf(const std::string& name) {
    return "/dev/shm/" + name;
}

bool Exists(const std::string& name) {
    struct stat info {};
    return lstat(PathOf(name).c_str(), &info) == 0;
}

ino_t InodeOf(const std::string& name) {
    struct stat info {};
    return lstat(PathOf(name).c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string MarkerAt(const std::string& name) {
    char bytes[sizeof(kMarker)] = {};
    const int fd = open(PathOf(name).c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        (void)!pread(fd, bytes, sizeof(bytes) - 1, 0);
        close(fd);
    }
    return bytes;
}

// Whatever is left at the name goes at the end of the test.
struct ScopedName {
    explicit ScopedName(std::string text) : name(std::move(text)) { unlink(PathOf(name).c_str()); }
    ~ScopedName() { unlink(PathOf(name).c_str()); }
    const std::string name;
};

// A page-sized object without a name: no test can leave it behind, however it ends.
struct AnonymousObject {
    explicit AnonymousObject(size_t bytes) : length(bytes) {
        fd = memfd_create("kest-test", MFD_CLOEXEC);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
        base = static_cast<uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    }
    ~AnonymousObject() {
        munmap(base, length);
        close(fd);
    }
    // Volatile: each access reaches the mapping, where the fault is.
    uint8_t At(size_t offset) const { return static_cast<volatile uint8_t*>(base)[offset]; }
    void Put(size_t offset, uint8_t value) { static_cast<volatile uint8_t*>(base)[offset] = value; }

    size_t length;
    int fd = -1;
    uint8_t* base = nullptr;
};

HANDLE Create(const std::string& name, DWORD bytes = kPage) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name.c_str());
}

// The creator's stamp beside an object, as every process of the system writes it.
struct CreatorStamp {
    uint64_t magic;
    int32_t pid;
    uint32_t pidNamespace;
    uint64_t startTime;
    uint64_t check;
};

// The low bits of this process's PID namespace inode, as stamps hold it.
uint32_t OwnPidNamespace() {
    struct stat info {};
    EXPECT_EQ(stat("/proc/self/ns/pid", &info), 0);
    return static_cast<uint32_t>(info.st_ino);
}

CreatorStamp StampOf(int32_t pid, uint64_t startTime, uint32_t pidNamespace = OwnPidNamespace()) {
    CreatorStamp stamp{0x314E574F5453454Bull, pid, pidNamespace, startTime, 0};
    uint64_t value = stamp.magic ^ (uint64_t(uint32_t(pid)) << 17) ^ startTime;
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    stamp.check = value ^ (value >> 29);
    return stamp;
}

// Tmpfs keeps user attributes from Linux 6.6 on; before, objects go unstamped and nothing is reclaimed.
bool StampsKept() {
    ScopedName probe(TestName("stamp-probe"));
    const int fd = open(PathOf(probe.name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    const bool kept = fd >= 0 && fsetxattr(fd, "user.kest.probe", "1", 1, 0) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return kept;
}

// A process id that belonged to a process that is gone.
pid_t GonePid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

// A page-sized plain file at the name holding the marker, with `stamp` beside it when given; open in *kept
// when asked for.
void PutPlainFile(const std::string& name, const CreatorStamp* stamp, int* kept = nullptr) {
    const int fd = open(PathOf(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(pwrite(fd, kMarker, sizeof(kMarker), 0), static_cast<ssize_t>(sizeof(kMarker)));
    ASSERT_EQ(ftruncate(fd, kPage), 0);
    if (stamp != nullptr) {
        ASSERT_EQ(fsetxattr(fd, "user.kest.creator", stamp, sizeof(*stamp), 0), 0);
    }
    if (kept != nullptr) {
        *kept = fd;
    } else {
        close(fd);
    }
}

// Opens what holds the name and puts the marker into it; the descriptor stays open in *kept.
void OpenAndMark(const std::string& name, int* kept) {
    *kept = open(PathOf(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(*kept, 0) << name;
    ASSERT_EQ(pwrite(*kept, kMarker, sizeof(kMarker), 0), static_cast<ssize_t>(sizeof(kMarker)));
}

// Runs the probe in `mode` on the name, its stdin and stdout given by the caller (-1: inherited).
pid_t StartProbe(const char* mode, const std::string& name, int in, int out) {
    const pid_t child = fork();
    if (child == 0) {
        if (in >= 0) {
            dup2(in, STDIN_FILENO);
        }
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
        }
        execl(KEST_SHARED_OBJECT_PROBE_PATH, KEST_SHARED_OBJECT_PROBE_PATH, mode, name.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// Another process makes the object and ends without letting go of it, as a creator that was killed.
void PutAbandonedObject(const std::string& name) {
    const pid_t child = StartProbe("abandon", name, -1, -1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": status " << status;
}

// Another process that made the object and holds it until this one is destroyed.
class LiveCreator {
public:
    explicit LiveCreator(const std::string& name) {
        int in[2];
        int out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        child_ = StartProbe("hold", name, in[0], out[1]);
        close(in[0]);
        close(out[1]);
        hold_ = in[1];
        char made = 0;
        EXPECT_EQ(read(out[0], &made, 1), 1);
        EXPECT_EQ(made, 1) << name;
        close(out[0]);
    }
    ~LiveCreator() {
        close(hold_);
        waitpid(child_, nullptr, 0);
    }
    LiveCreator(const LiveCreator&) = delete;
    LiveCreator& operator=(const LiveCreator&) = delete;

private:
    pid_t child_ = -1;
    int hold_ = -1;
};

struct Creation {
    HANDLE handle;
    DWORD error;
};

// CreateFileMappingA on another thread: a creation that blocks (as an open of a FIFO without a writer would)
// fails the test and is set free, instead of hanging it.
Creation CreateWatched(const std::string& name) {
    auto creation = std::async(std::launch::async, [&] {
        const HANDLE handle = Create(name);
        return Creation{handle, GetLastError()};
    });
    if (creation.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << name << ": creation blocked";
        const int release = open(PathOf(name).c_str(), O_RDWR | O_NONBLOCK);
        const Creation result = creation.get();
        if (release >= 0) {
            close(release);
        }
        return result;
    }
    return creation.get();
}

// What a fault with the guard in place ends in: the default action, or AddressSanitizer's report of the
// fault and its exit. Never a process that goes on.
bool EndedByTheFault(int status) {
    return WIFSIGNALED(status) ? WTERMSIG(status) == SIGBUS : WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

TEST(SharedMappingGuard, AGuardedMappingReadsZerosOnceItsObjectIsCutShort) {
    struct Case {
        const char* name;
        off_t cutTo;
        size_t touched; // the first access after the cut
    };
    const Case cases[] = {
        {"ToNothing", 0, 0},
        {"ToItsFirstPage", kPage, kPage + 7}, // the first page stays in the object, the view loses it all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnonymousObject object(2 * kPage);
        ASSERT_NE(object.base, MAP_FAILED);
        std::memset(object.base, 0xab, object.length);
        ASSERT_TRUE(kest::platform::GuardSharedMapping(object.base, object.length));
        EXPECT_FALSE(kest::platform::SharedMappingBroken(object.base));

        ASSERT_EQ(ftruncate(object.fd, c.cutTo), 0);
        EXPECT_EQ(object.At(c.touched), 0);
        EXPECT_TRUE(kest::platform::SharedMappingBroken(object.base));
        EXPECT_EQ(object.At(0), 0);
        EXPECT_EQ(object.At(object.length - 1), 0);
        // Writes go on, into memory of this process's own: the object does not grow back.
        object.Put(object.length - 1, 5);
        EXPECT_EQ(object.At(object.length - 1), 5);
        struct stat info {};
        ASSERT_EQ(fstat(object.fd, &info), 0);
        EXPECT_EQ(info.st_size, c.cutTo);

        kest::platform::UnguardSharedMapping(object.base);
    }
}

TEST(SharedMappingGuard, ViewsAreMappedMemoryUntilTheObjectIsCutShortUnderThem) {
    ScopedName object(TestName("query"));
    const HANDLE mapping = Create(object.name, 2 * kPage);
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    volatile uint8_t* shared = view;
    shared[100] = 42;

    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(view + kPage + 1, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.BaseAddress, view);
    EXPECT_EQ(info.RegionSize, 2 * kPage);
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_MAPPED));

    // The process at the other end cuts the object short through a descriptor of its own.
    const int peer = shm_open(("/" + object.name).c_str(), O_RDWR, 0);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(ftruncate(peer, 0), 0);
    close(peer);
    EXPECT_EQ(uint8_t(shared[100]), 0);
    ASSERT_EQ(VirtualQuery(view, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_PRIVATE));
    EXPECT_EQ(info.RegionSize, 2 * kPage);

    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_EQ(VirtualQuery(view, &info, sizeof(info)), 0u);
    EXPECT_TRUE(CloseHandle(mapping));
}

TEST(SharedMappingGuardDeathTest, AFaultOutsideGuardedMappingsStillEndsTheProcess) {
    // A fresh process for each: the guard comes into place there over the handler the process had.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AnonymousObject guarded(kPage);
            kest::platform::GuardSharedMapping(guarded.base, guarded.length);
            AnonymousObject plain(kPage);
            (void)!ftruncate(plain.fd, 0);
            plain.At(0);
            _exit(0);
        },
        EndedByTheFault, "");
    // A fault in a mapping that was guarded and no longer is.
    EXPECT_EXIT(
        {
            AnonymousObject object(kPage);
            kest::platform::GuardSharedMapping(object.base, object.length);
            kest::platform::UnguardSharedMapping(object.base);
            (void)!ftruncate(object.fd, 0);
            object.At(0);
            _exit(0);
        },
        EndedByTheFault, "");
}

TEST(SharedObjectNames, CreationReclaimsOnlyTheObjectsOfGoneCreators) {
    enum class Holder {
        GoneCreator,
        GoneCreatorOfAnotherUser,
        GoneCreatorOfAnotherPidNamespace,
        StampWithoutPidNamespace,
        StampOfAnEarlierProcessWithThisId,
        StampThatDoesNotCheck,
        LiveCreatorElsewhere,
        LiveCreatorHere,
        Unstamped,
        Fifo,
    };
    struct Case {
        const char* name;
        Holder holder;
        bool reclaimed;
    };
    const Case cases[] = {
        {"GoneCreator", Holder::GoneCreator, true},
        {"GoneCreatorOfAnotherUser", Holder::GoneCreatorOfAnotherUser, false},
        // Process ids of another namespace mean nothing in this one's /proc: such a creator may be alive.
        {"GoneCreatorOfAnotherPidNamespace", Holder::GoneCreatorOfAnotherPidNamespace, false},
        {"StampWithoutPidNamespace", Holder::StampWithoutPidNamespace, false},
        {"StampOfAnEarlierProcessWithThisId", Holder::StampOfAnEarlierProcessWithThisId, true},
        {"StampThatDoesNotCheck", Holder::StampThatDoesNotCheck, false},
        {"LiveCreatorElsewhere", Holder::LiveCreatorElsewhere, false},
        {"LiveCreatorHere", Holder::LiveCreatorHere, false},
        {"Unstamped", Holder::Unstamped, false},
        {"Fifo", Holder::Fifo, false},
    };
    const bool stampsKept = StampsKept();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.reclaimed && !stampsKept) ||
            (c.holder == Holder::GoneCreatorOfAnotherUser && geteuid() != 0)) {
            continue; // nothing is reclaimed without stamps; only the superuser can give a file away
        }
        ScopedName held(TestName(std::string("held-") + c.name));
        const std::string& name = held.name;
        std::optional<LiveCreator> elsewhere;
        HANDLE here = nullptr;
        // What held the name, open from the start: another process's sweep may reclaim an abandoned object
        // at any time, and the test then sees it go as well. Never a FIFO: an open reader would let through
        // an open for writing that should block.
        int previous = -1;
        switch (c.holder) {
        case Holder::GoneCreator:
        case Holder::GoneCreatorOfAnotherUser: {
            LiveCreator creator(name);
            ASSERT_NO_FATAL_FAILURE(OpenAndMark(name, &previous));
            if (c.holder == Holder::GoneCreatorOfAnotherUser) {
                ASSERT_EQ(fchown(previous, 65534, 65534), 0);
            }
            break;
        }
        case Holder::StampOfAnEarlierProcessWithThisId: {
            const CreatorStamp stamp = StampOf(getpid(), 1); // this process did not start at tick 1
            ASSERT_NO_FATAL_FAILURE(PutPlainFile(name, &stamp, &previous));
            break;
        }
        case Holder::GoneCreatorOfAnotherPidNamespace:
        case Holder::StampWithoutPidNamespace: {
            const uint32_t other = c.holder == Holder::StampWithoutPidNamespace ? 0 : OwnPidNamespace() + 1;
            const CreatorStamp stamp = StampOf(GonePid(), 1, other);
            ASSERT_NO_FATAL_FAILURE(PutPlainFile(name, &stamp, &previous));
            break;
        }
        case Holder::StampThatDoesNotCheck: {
            CreatorStamp stamp = StampOf(GonePid(), 1);
            stamp.check ^= 1;
            ASSERT_NO_FATAL_FAILURE(PutPlainFile(name, &stamp, &previous));
            break;
        }
        case Holder::LiveCreatorElsewhere:
            elsewhere.emplace(name);
            ASSERT_NO_FATAL_FAILURE(OpenAndMark(name, &previous));
            break;
        case Holder::LiveCreatorHere:
            here = Create(name);
            ASSERT_NE(here, nullptr);
            ASSERT_NO_FATAL_FAILURE(OpenAndMark(name, &previous));
            break;
        case Holder::Unstamped:
            ASSERT_NO_FATAL_FAILURE(PutPlainFile(name, nullptr, &previous));
            break;
        case Holder::Fifo:
            ASSERT_EQ(mkfifo(PathOf(name).c_str(), 0600), 0);
            break;
        }
        struct stat heldInfo {};
        ASSERT_EQ(previous >= 0 ? fstat(previous, &heldInfo) : lstat(PathOf(name).c_str(), &heldInfo), 0);
        const ino_t before = heldInfo.st_ino;

        const Creation creation = CreateWatched(name);
        struct stat previousInfo {};
        if (previous >= 0) {
            ASSERT_EQ(fstat(previous, &previousInfo), 0);
            close(previous);
        }
        if (c.reclaimed) {
            ASSERT_NE(creation.handle, nullptr);
            EXPECT_EQ(creation.error, static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(previousInfo.st_nlink, 0u) << "the abandoned object is no longer named";
            EXPECT_NE(InodeOf(name), before);
            EXPECT_EQ(MarkerAt(name), "");
            // The object is this process's now: letting go of it frees the name.
            EXPECT_TRUE(CloseHandle(creation.handle));
            EXPECT_FALSE(Exists(name));
            continue;
        }
        if (c.holder == Holder::Fifo) {
            EXPECT_EQ(creation.handle, nullptr);
            struct stat info {};
            EXPECT_TRUE(lstat(PathOf(name).c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
        } else {
            ASSERT_NE(creation.handle, nullptr);
            EXPECT_EQ(creation.error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
            auto* view = static_cast<const char*>(MapViewOfFile(creation.handle, FILE_MAP_READ, 0, 0, 0));
            ASSERT_NE(view, nullptr);
            EXPECT_STREQ(view, kMarker) << "the existing object is what was opened";
            UnmapViewOfFile(view);
            EXPECT_TRUE(CloseHandle(creation.handle));
            EXPECT_EQ(previousInfo.st_nlink, 1u);
            EXPECT_EQ(MarkerAt(name), kMarker);
        }
        EXPECT_EQ(InodeOf(name), before);
        if (here != nullptr) {
            EXPECT_TRUE(CloseHandle(here));
            EXPECT_FALSE(Exists(name)) << "the creator's own handle still frees its name";
        }
    }
}

TEST(SharedObjectNames, ACreatorFreesItsNameOnlyWhileTheNameIsStillItsObject) {
    ScopedName object(TestName("replaced"));
    HANDLE mapping = Create(object.name);
    ASSERT_NE(mapping, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_FALSE(Exists(object.name)) << "a view does not keep the name";
    EXPECT_TRUE(UnmapViewOfFile(view));

    mapping = Create(object.name);
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Someone removes the name and puts a file of their own there.
    ASSERT_EQ(shm_unlink(("/" + object.name).c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(PutPlainFile(object.name, nullptr));
    const ino_t replacement = InodeOf(object.name);
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_EQ(InodeOf(object.name), replacement);
    EXPECT_EQ(MarkerAt(object.name), kMarker);
}

// A child forked after this process made an object makes its own as its own: they go with the child.
TEST(SharedObjectNames, AForkedChildStampsItsObjectsWithItsOwnIdentity) {
    ScopedName parents(TestName("forked-parent"));
    ScopedName childs(TestName("forked-child"));
    const HANDLE parent = Create(parents.name);
    ASSERT_NE(parent, nullptr);
    const pid_t child = fork();
    if (child == 0) {
        _exit(Create(childs.name) != nullptr && GetLastError() == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const HANDLE again = Create(childs.name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS))
        << "the child is gone: its object is reclaimed";
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_TRUE(CloseHandle(parent));
}

// The probe's first creation is the first of its process: it sweeps every name whose creator is gone.
TEST(SharedObjectNames, TheFirstCreationOfAProcessReclaimsWhatGoneCreatorsLeft) {
    if (!StampsKept()) {
        GTEST_SKIP() << "objects are not stamped on this file system";
    }
    ScopedName live(TestName("sweep-live"));
    ScopedName plain(TestName("sweep-plain"));
    ScopedName abandoned(TestName("sweep-abandoned"));
    ScopedName first(TestName("sweep-first"));
    // In this order: each probe sweeps at its own creation, and the abandoned object must outlast those
    // sweeps. (A sweep of any other process that starts meanwhile may take it too.)
    LiveCreator creator(live.name);
    ASSERT_NO_FATAL_FAILURE(PutPlainFile(plain.name, nullptr));
    ASSERT_NO_FATAL_FAILURE(PutAbandonedObject(abandoned.name));

    ASSERT_NO_FATAL_FAILURE(PutAbandonedObject(first.name));
    EXPECT_FALSE(Exists(abandoned.name));
    EXPECT_TRUE(Exists(live.name));
    EXPECT_EQ(MarkerAt(plain.name), kMarker);
}

// A file system mounted at a directory, whose server never answers: whatever looks past the mount point waits
// until the connection is aborted. Mounted() is false where this process may not mount one.
class NeverAnsweringMount {
public:
    explicit NeverAnsweringMount(std::string path) : path_(std::move(path)) {
        device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (device_ < 0 || mkdir(path_.c_str(), 0700) != 0) {
            return;
        }
        made_ = true;
        const std::string options = "fd=" + std::to_string(device_) +
                                    ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                                    ",group_id=" + std::to_string(getgid());
        mounted_ = mount("kest-test", path_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~NeverAnsweringMount() {
        Abort();
        if (mounted_) {
            umount2(path_.c_str(), MNT_DETACH);
        }
        if (made_) {
            rmdir(path_.c_str());
        }
    }
    NeverAnsweringMount(const NeverAnsweringMount&) = delete;
    NeverAnsweringMount& operator=(const NeverAnsweringMount&) = delete;

    bool Mounted() const { return mounted_; }
    // Whatever waits on the mount gets an error from now on.
    void Abort() {
        if (device_ >= 0) {
            close(device_);
            device_ = -1;
        }
    }

private:
    std::string path_;
    int device_ = -1;
    bool made_ = false;
    bool mounted_ = false;
};

// Runs `steps` on another thread: steps that wait on the mount fail the test, which then aborts the mount so
// that they end, instead of hanging.
void WithoutWaitingOn(NeverAnsweringMount* mount, const std::function<void()>& steps) {
    auto run = std::async(std::launch::async, steps);
    if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "waited on what sits at the name";
        if (mount != nullptr) {
            mount->Abort();
        }
    }
    run.get();
}

// Fills this process's descriptor table but for `spare` entries; the fillers, to close afterwards.
std::vector<int> FillDescriptors(int spare) {
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        fillers.push_back(fd);
    }
    for (int i = 0; i < spare && !fillers.empty(); ++i) {
        close(fillers.back());
        fillers.pop_back();
    }
    return fillers;
}

// A small descriptor table, fast to fill.
void ShrinkDescriptorTable() {
    const rlimit small{256, 256};
    setrlimit(RLIMIT_NOFILE, &small);
}

// Runs `child` in a forked process with a small descriptor table; its exit status.
int InForkedChild(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        ShrinkDescriptorTable();
        _exit(child());
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What sits at a name is only ever looked at, never through: a link to an object of ours, or a mount point
// whose file system never answers, is refused at once by creation and opening, a creator whose name was
// replaced by one lets go of its handle without waiting, and a new process's sweep of the folder passes it
// by.
TEST(SharedObjectNames, ANameNeverLeadsPastALinkOrAMountPoint) {
    for (const bool mountPoint : {false, true}) {
        const std::string what = mountPoint ? "mount-point" : "link";
        SCOPED_TRACE(what);
        ScopedName target(TestName("target-" + what));
        ScopedName at(TestName("at-" + what));
        ScopedName abandoned(TestName("abandoned-" + what));
        ScopedName moved(TestName("moved-" + what));
        const HANDLE creator = Create(at.name);
        ASSERT_NE(creator, nullptr);
        // Moved away, not removed: the creator must look at the name to know it is no longer its object.
        ASSERT_EQ(rename(PathOf(at.name).c_str(), PathOf(moved.name).c_str()), 0);
        std::optional<NeverAnsweringMount> mount;
        HANDLE linked = nullptr;
        if (mountPoint) {
            mount.emplace(PathOf(at.name));
            if (!mount->Mounted()) {
                EXPECT_TRUE(CloseHandle(creator));
                GTEST_SKIP() << "this process cannot mount a file system from /dev/fuse";
            }
        } else {
            linked = Create(target.name);
            ASSERT_NE(linked, nullptr);
            ASSERT_EQ(symlink(PathOf(target.name).c_str(), PathOf(at.name).c_str()), 0);
        }
        WithoutWaitingOn(mount ? &*mount : nullptr, [&] {
            EXPECT_EQ(Create(at.name), nullptr);
            EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, at.name.c_str()), nullptr);
            EXPECT_TRUE(CloseHandle(creator));
            PutAbandonedObject(abandoned.name); // the probe's first creation sweeps the folder
        });
        // Not looked at through the mount point, which the test itself must not look past either.
        if (linked != nullptr) {
            struct stat info {};
            EXPECT_TRUE(lstat(PathOf(at.name).c_str(), &info) == 0 && S_ISLNK(info.st_mode));
            EXPECT_TRUE(Exists(target.name));
            EXPECT_TRUE(CloseHandle(linked));
        }
    }
}

// An opener woken by a name's creation finds the whole object behind it, size and creator's stamp: the object
// is made before it is named.
TEST(SharedObjectNames, ANewObjectIsWholeOnceItsNameCanBeOpened) {
    const bool stampsKept = StampsKept();
    const std::string prefix = TestName("whole-");
    NewNameWatch watch(prefix, [&](int fd) {
        struct stat info {};
        CreatorStamp stamp{};
        return fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(2 * kPage) &&
               (!stampsKept || fgetxattr(fd, "user.kest.creator", &stamp, sizeof(stamp)) ==
                                   static_cast<ssize_t>(sizeof(stamp)));
    });
    ASSERT_TRUE(watch.Watching());
    std::vector<std::unique_ptr<ScopedName>> names;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 300; ++i) {
        names.push_back(std::make_unique<ScopedName>(prefix + std::to_string(i)));
        handles.push_back(Create(names.back()->name, 2 * kPage));
        EXPECT_NE(handles.back(), nullptr);
    }
    watch.Finish();
    for (HANDLE handle : handles) {
        CloseHandle(handle);
    }
    EXPECT_GT(watch.Opened(), 0) << "the opener never reached a new object";
    EXPECT_EQ(watch.Incomplete(), 0) << "of " << watch.Opened() << " opened";
}

// With no descriptor left, closing the creator's handle still lets its name go, and the handle's descriptor
// with it; a name that another object holds by then is left to that object, even while the creator's object
// keeps a name elsewhere.
TEST(SharedObjectNames, ClosingLetsTheNameGoWithNoDescriptorLeft) {
    for (const bool replaced : {false, true}) {
        ScopedName object(TestName("no-descriptor"));
        ScopedName elsewhere(TestName("no-descriptor-elsewhere"));
        ScopedName staged(TestName("no-descriptor-staged"));
        ScopedName first(TestName("no-descriptor-first"));
        const int status = InForkedChild([&] {
            // One whole round first: the sanitizers' check of a virtual call not seen before opens a pipe,
            // which would fail below for reasons of its own.
            if (!CloseHandle(Create(first.name))) {
                return 9;
            }
            const HANDLE mapping = Create(object.name);
            if (mapping == nullptr) {
                return 10;
            }
            // Another file with the marker is put in place of the name, as its user may do.
            if (replaced) {
                const int fd =
                    open(PathOf(staged.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                const bool written = fd >= 0 && write(fd, kMarker, sizeof(kMarker)) == sizeof(kMarker);
                close(fd);
                if (!written || link(PathOf(object.name).c_str(), PathOf(elsewhere.name).c_str()) != 0 ||
                    rename(PathOf(staged.name).c_str(), PathOf(object.name).c_str()) != 0) {
                    return 11;
                }
            }
            std::vector<int> fillers = FillDescriptors(0);
            const BOOL closed = CloseHandle(mapping);
            const int freed = open("/dev/null", O_RDONLY | O_CLOEXEC);
            for (int fd : fillers) {
                close(fd);
            }
            if (!closed) {
                return 12;
            }
            if (freed < 0) {
                return 13; // the handle kept its descriptor
            }
            close(freed);
            return Exists(object.name) == replaced ? 0 : 14;
        });
        EXPECT_EQ(status, 0) << (replaced ? "the name was replaced" : "the name was the creator's");
        if (replaced) {
            EXPECT_EQ(MarkerAt(object.name), kMarker);
        }
    }
}

// Whether the object behind `fd` carries this process's stamp.
bool StampedAsThisProcess(int fd) {
    CreatorStamp stamp{};
    if (fgetxattr(fd, "user.kest.creator", &stamp, sizeof(stamp)) != static_cast<ssize_t>(sizeof(stamp))) {
        return false;
    }
    const CreatorStamp own = StampOf(getpid(), stamp.startTime);
    return std::memcmp(&stamp, &own, sizeof(stamp)) == 0;
}

// A process makes objects with no descriptor free, with one, then with many. 0 when nothing was made with
// none and the others carry its stamp; else what went wrong.
int MakeObjectsShortOfDescriptors() {
    std::vector<int> fillers = FillDescriptors(0);
    const int none = kest::platform::CreateUnnamedSharedObject(kPage);
    close(fillers.back());
    fillers.pop_back();
    const int first = kest::platform::CreateUnnamedSharedObject(kPage);
    const bool firstStamped = first >= 0 && StampedAsThisProcess(first);
    for (int fd : fillers) {
        close(fd);
    }
    const int later = kest::platform::CreateUnnamedSharedObject(kPage);
    const bool laterStamped = later >= 0 && StampedAsThisProcess(later);
    for (int fd : {none, first, later}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return none >= 0 ? 10 : first < 0 ? 11 : !firstStamped ? 12 : !laterStamped ? 13 : 0;
}

// A process stamps its objects however few descriptors it has left at its first: the stamp is read as the
// layer loads (in a forked child, at its first creation), and again, before the object's own descriptor is
// taken, by any creation that finds it unknown. Without that, a name kept by a killed process would never be
// reclaimed.
TEST(SharedObjectNames, AProcessShortOfDescriptorsStillStampsItsObjects) {
    if (!StampsKept()) {
        GTEST_SKIP() << "objects are not stamped on this file system";
    }
    InAFreshProcess([] {
        ShrinkDescriptorTable();
        EXPECT_EQ(MakeObjectsShortOfDescriptors(), 0) << "a new process";
    });
    EXPECT_EQ(InForkedChild(MakeObjectsShortOfDescriptors), 0) << "a forked child";
}

// The sweep of what gone creators left counts as done only once it has read the folder: a process's first
// creation, made with no descriptor to read it with, leaves the sweep to the next.
TEST(SharedObjectNames, TheSweepWaitsForADescriptorToReadTheFolderWith) {
    if (!StampsKept()) {
        GTEST_SKIP() << "objects are not stamped on this file system";
    }
    ScopedName abandoned(TestName("unswept-abandoned"));
    ScopedName first(TestName("unswept-first"));
    ScopedName second(TestName("unswept-second"));
    InAFreshProcess([&] {
        ShrinkDescriptorTable();
        ASSERT_NO_FATAL_FAILURE(PutAbandonedObject(abandoned.name));
        const int early = kest::platform::CreateUnnamedSharedObject(kPage);
        ASSERT_GE(early, 0);
        std::vector<int> fillers = FillDescriptors(0);
        const int namedEarly = kest::platform::NameSharedObject(early, "/" + first.name);
        for (int fd : fillers) {
            close(fd);
        }
        EXPECT_EQ(namedEarly, 0);
        const int later = kest::platform::CreateUnnamedSharedObject(kPage);
        ASSERT_GE(later, 0);
        EXPECT_EQ(kest::platform::NameSharedObject(later, "/" + second.name), 0);
        EXPECT_FALSE(Exists(abandoned.name));
        close(early);
        close(later);
    });
}

// Asking for handles raises the open-file limit to what is asked, at most the hard limit, and never lowers
// it.
TEST(HandleCount, RaisesTheOpenFileLimitUpToTheHardLimit) {
    const int status = InForkedChild([] {
        const rlimit start{64, 200};
        if (setrlimit(RLIMIT_NOFILE, &start) != 0) {
            return 10;
        }
        if (SetHandleCount(100) != 100 || SetHandleCount(80) != 100 || SetHandleCount(UINT_MAX) != 200) {
            return 11;
        }
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        return now.rlim_cur == 200 && now.rlim_max == 200 ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
}

// A SIGBUS that another process sent, or queued naming a guarded mapping, is not a fault: it goes to the
// disposition the process had, and the guard stays for the faults that come.
TEST(SharedMappingGuardDeathTest, ASentSignalIsNotAFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // As in any program: the default action ends the process.
    EXPECT_EXIT(
        {
            signal(SIGBUS, SIG_DFL);
            AnonymousObject guarded(kPage);
            kest::platform::GuardSharedMapping(guarded.base, guarded.length);
            kill(getpid(), SIGBUS);
            _exit(0);
        },
        testing::KilledBySignal(SIGBUS), "");
    // Ignored, a queued signal naming the guarded mapping changes nothing, and a real fault is still caught.
    EXPECT_EXIT(
        {
            signal(SIGBUS, SIG_IGN);
            AnonymousObject guarded(kPage);
            guarded.Put(0, 7);
            kest::platform::GuardSharedMapping(guarded.base, guarded.length);
            siginfo_t info{};
            info.si_signo = SIGBUS;
            info.si_code = SI_QUEUE;
            info.si_addr = guarded.base;
            syscall(SYS_rt_sigqueueinfo, getpid(), SIGBUS, &info);
            kill(getpid(), SIGBUS);
            if (kest::platform::SharedMappingBroken(guarded.base) || guarded.At(0) != 7) {
                _exit(1);
            }
            (void)!ftruncate(guarded.fd, 0);
            _exit(guarded.At(0) == 0 && kest::platform::SharedMappingBroken(guarded.base) ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
