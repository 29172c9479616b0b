/*
 * Death tests for a check that ends the process when the environment is written while more than
 * one thread runs. The report names the call and the running test. Setting
 * KEST_ENVIRONMENT_WRITE_CHECK to log switches to a mode that reports the write and lets it
 * through. Each body runs in a threadsafe death-test child, which starts with a single thread, so
 * the tests alone decide how many threads exist.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

// Runs `write` while a second thread of the process waits, then lets the thread go.
void WithASecondThread(const std::function<void()>& write) {
    std::promise<void> release;
    // The thread blocks on the future until set_value, so the process runs two threads while write
    // runs, the count the expected message names.
    std::thread waiting([done = release.get_future()]() mutable { done.wait(); });
    write();
    release.set_value();
    waiting.join();
}

struct Write {
    const char* name;
    std::function<void()> call;
    const char* reported;
};

// Each reported text is a regex, so its parentheses and quotes are escaped; clearenv names no
// variable, so its report shows empty quotes.
const Write kWrites[] = {
    {"setenv", [] { setenv("KEST_CHECKED", "1", 1); }, "setenv\\(\"KEST_CHECKED\"\\)"},
    {"unsetenv", [] { unsetenv("KEST_CHECKED"); }, "unsetenv\\(\"KEST_CHECKED\"\\)"},
    {"putenv", [] { putenv(const_cast<char*>("KEST_CHECKED=1")); }, "putenv\\(\"KEST_CHECKED\"\\)"},
    {"clearenv", [] { clearenv(); }, "clearenv\\(\"\"\\)"},
};

} // namespace

TEST(EnvironmentWriteCheck, AWriteBesideAnotherThreadEndsTheProgramNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Write& write : kWrites) {
        SCOPED_TRACE(write.name);
        EXPECT_DEATH(
            {
                unsetenv("KEST_ENVIRONMENT_WRITE_CHECK"); // not in log mode, whatever the run was given
                WithASecondThread(write.call);
            },
            std::string(write.reported) + " while the process runs 2 threads, in "
                                          "EnvironmentWriteCheck\\.AWriteBesideAnotherThread");
    }
}

TEST(EnvironmentWriteCheck, AWriteWithOneThreadGoesThrough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With only the main thread running, the write must take effect; exit code 0 shows the value
    // read back as written.
    EXPECT_EXIT(
        {
            setenv("KEST_CHECKED", "written", 1);
            std::exit(std::getenv("KEST_CHECKED") != nullptr &&
                              std::string(std::getenv("KEST_CHECKED")) == "written"
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(EnvironmentWriteCheck, TheLogModeReportsAndLetsTheWriteThrough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Log mode is switched on with only one thread running, so that write is not itself reported.
    EXPECT_EXIT(
        {
            setenv("KEST_ENVIRONMENT_WRITE_CHECK", "log", 1);
            WithASecondThread([] { setenv("KEST_CHECKED", "written", 1); });
            std::exit(std::getenv("KEST_CHECKED") != nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "setenv\\(\"KEST_CHECKED\"\\) while the process runs 2 threads");
}
