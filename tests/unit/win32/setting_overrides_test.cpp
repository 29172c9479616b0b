#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kest_platform/setting_overrides.h"
#include "scoped_setting.h"

namespace {

// PATH is in every test's environment, so an override has something to hide and give back.
std::optional<std::string> Path() {
    return kest::platform::ReadSetting("PATH");
}

} // namespace

TEST(SettingOverrides, HideTheEnvironmentAndNestedOnesGiveBackWhatTheyReplaced) {
    const char* environment = std::getenv("PATH");
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(Path(), environment);
    {
        const ScopedSetting outer("PATH", "/outer");
        EXPECT_EQ(Path(), "/outer");
        {
            const ScopedSetting unset("PATH", nullptr);
            EXPECT_EQ(Path(), std::nullopt);
            {
                const ScopedSetting inner("PATH", "/inner");
                EXPECT_EQ(Path(), "/inner");
            }
            EXPECT_EQ(Path(), std::nullopt);
        }
        EXPECT_EQ(Path(), "/outer");
        EXPECT_STREQ(std::getenv("PATH"), environment); // the environment itself is never written
    }
    EXPECT_FALSE(kest::platform::HasSettingOverride("PATH"));
    EXPECT_EQ(Path(), environment);
    EXPECT_EQ(kest::platform::ReadSetting("KEST_NO_SUCH_SETTING"), std::nullopt);
}
