// The executable's path as a copy of the probe placed at chosen paths reports it.
#include <string>

#include <gtest/gtest.h>

#include "probe_runner.h"

namespace {

// Copies the built probe to path, creating missing folders; copy_file with default options throws
// if path already exists.
std::filesystem::path PlaceProbe(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(ProbePath(), path);
    return path;
}

// A nonzero exit is reported with the probe's standard error, but the output is still returned for
// comparison.
std::string ExePathOutput(const std::filesystem::path& probe, const std::filesystem::path& programData) {
    const ProbeResult result = RunProbe(probe, {"exe-path"}, programData, nullptr);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// The probe prints its full path, then its folder with a trailing slash.
TEST(ExePath, NonAsciiPathComesBackInUtf8) {
    TempFolder folder;
    const std::filesystem::path probe = PlaceProbe(folder.Path() / "\xC3\xA9t\xC3\xA9" / "probe");
    EXPECT_EQ(ExePathOutput(probe, folder.Path()),
              probe.string() + "\n" + probe.parent_path().string() + "/\n");
}

// The padding makes the whole path exactly length characters long. Its letter is 'a' plus length
// modulo 26, so 259 uses z and 260 uses a, letting both probes sit in one folder. At 260 the probe
// prints the error line instead.
TEST(ExePath, LongestAcceptedPathIs259Units) {
    TempFolder folder;
    const std::string base = folder.Path().string() + "/";
    const std::string name = "/probe";
    for (size_t length : {size_t(259), size_t(260)}) {
        const std::string padding(length - base.size() - name.size(), char('a' + length % 26));
        const std::filesystem::path probe = PlaceProbe(base + padding + name);
        ASSERT_EQ(probe.string().size(), length);
        const std::string expected = length == 259
                                         ? probe.string() + "\n" + probe.parent_path().string() + "/\n"
                                         : std::string("error: Unable to get exe path\n");
        EXPECT_EQ(ExePathOutput(probe, folder.Path()), expected) << length;
    }
}

} // namespace
