/*
 * Compares GetExePath with the /proc/self/exe link: true yields the executable's full path, false
 * its folder followed by PATH_SEPARATOR.
 */
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ExePath.h"
#include "PathSeparator.h"

namespace {

TEST(GetExePath, GivesTheExecutableAndItsFolder) {
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(Kest::GetExePath(true), executable.string());
    EXPECT_EQ(Kest::GetExePath(false), executable.parent_path().string() + Kest::PATH_SEPARATOR);
}

} // namespace
