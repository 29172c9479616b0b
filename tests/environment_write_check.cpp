// Linked into every unit-test program (unit_tests.cmake): the program's own setenv, unsetenv, putenv and
// clearenv. The program exports them, so they stand for the C library's in the whole process, the libraries'
// calls included. POSIX makes a write of the environment unsafe beside any thread that reads it, and the
// Vulkan driver's queue thread reads it at every submission: a write while the process has more than one
// thread ends the program with a message that names it. Tests give settings through CTest's ENVIRONMENT, the
// layer's overrides (kest_platform/setting_overrides.h) or a fresh process instead.
//
// KEST_ENVIRONMENT_WRITE_CHECK=log reports such writes and lets them through, to count them.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

// The process's threads, from /proc/self/status; 0 when it cannot be read. It allocates nothing, since it may
// run inside any library.
int ThreadCount() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[16384];
    size_t filled = 0;
    while (filled < sizeof(text) - 1) {
        const ssize_t got = read(fd, text + filled, sizeof(text) - 1 - filled);
        if (got <= 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    close(fd);
    text[filled] = '\0';
    const char* line = std::strstr(text, "\nThreads:");
    return line == nullptr ? 0 : std::atoi(line + std::strlen("\nThreads:"));
}

void CheckWrite(const char* call, const char* name, size_t nameLength) {
    const int threads = ThreadCount();
    if (threads <= 1) {
        return;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    char message[1024];
    const int length = std::snprintf(
        message, sizeof(message),
        "environment write check: %s(\"%.*s\") while the process runs %d threads, in %s%s%s: POSIX makes a "
        "write of the environment unsafe beside any reader (the Vulkan driver reads it on its own threads); "
        "give the setting through CTest's ENVIRONMENT, kest_platform/setting_overrides.h or a fresh "
        "process\n",
        call, static_cast<int>(nameLength), name, threads, test ? test->test_suite_name() : "no test",
        test ? "." : "", test ? test->name() : "");
    if (length > 0) {
        const size_t size =
            length < static_cast<int>(sizeof(message)) ? static_cast<size_t>(length) : sizeof(message) - 1;
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, size);
    }
    const char* mode = std::getenv("KEST_ENVIRONMENT_WRITE_CHECK");
    if (mode != nullptr && std::strcmp(mode, "log") == 0) {
        return;
    }
    if (__sanitizer_print_stack_trace != nullptr) {
        __sanitizer_print_stack_trace();
    }
    std::abort();
}

template <typename Function>
Function Next(const char* symbol) {
    Function next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
    if (next == nullptr) {
        std::fprintf(stderr, "environment write check: the C library's %s is not found\n", symbol);
        std::abort();
    }
    return next;
}

} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) noexcept {
    CheckWrite("setenv", name == nullptr ? "" : name, name == nullptr ? 0 : std::strlen(name));
    static const auto next = Next<int (*)(const char*, const char*, int)>("setenv");
    return next(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) noexcept {
    CheckWrite("unsetenv", name, std::strlen(name)); // the C library declares it never null
    static const auto next = Next<int (*)(const char*)>("unsetenv");
    return next(name);
}

extern "C" int putenv(char* text) noexcept {
    CheckWrite("putenv", text, std::strcspn(text, "="));
    static const auto next = Next<int (*)(char*)>("putenv");
    return next(text);
}

extern "C" int clearenv() noexcept {
    CheckWrite("clearenv", "", 0);
    static const auto next = Next<int (*)()>("clearenv");
    return next();
}
