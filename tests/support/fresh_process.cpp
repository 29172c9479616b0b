#include "fresh_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// A death test's process forwards no test events, so its failures would show nowhere: they go to standard
// error, which the calling test prints when the exit status says that one failed.
[[noreturn]] void RunAndExit(const std::function<void()>& body) {
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) {
            failed = true;
            std::cerr << (result.file_name() ? result.file_name() : "unknown file") << ":"
                      << result.line_number() << ": Failure\n"
                      << result.message() << "\n";
        }
    }
    std::cerr.flush();
    std::exit(failed ? 1 : 0);
}

} // namespace

void InAFreshProcess(const std::function<void()>& body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(body), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
