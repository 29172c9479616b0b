// The store of this process, loaded once from the file that the tests' main wrote (unit_config.h).
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Config.h"
#include "file_contents.h"
#include "scoped_setting.h"
#include "unit_config.h"

namespace {

// The expected values come from the defaults overlaid by the test config file; the size check
// fails whenever an entry is added to or removed from CONFIG_DEFAULTS.
TEST(ConfigStore, FileValuesOverlayTheDefaults) {
    EXPECT_EQ(Kest::GetConfig<int>("LOG_LISTEN_PORT"), 5397);
    EXPECT_FALSE(Kest::GetConfig<bool>("LOG_WRITE_TO_STDOUT"));
    EXPECT_EQ(Kest::GetConfig<int>("LOG_SEND_PORT"), 5395);
    EXPECT_EQ(Kest::GetConfig<std::string>("LOG_SEND_HOST"), "127.0.0.1");
    EXPECT_EQ(Kest::GetConfig<std::string>("EMULATOR_FONT_SPRITE_PATH"), "assets\\TrebuchetMS.spritefont");
    EXPECT_EQ(Kest::GetConfigList("DISPLAY_VENDOR_ID_LIST"), (std::vector<uint16_t>{0x6252, 0xB32C}));
    EXPECT_EQ(Kest::GetConfigList("HARDWARE_LED_INTENSITY"), (std::vector<uint16_t>{0x10, 0x2345}));
    EXPECT_EQ(Kest::CONFIG_DEFAULTS.size(), 48u);
}

// GetConfigValue returns a reference into the store. Rewriting the file between two reads changes
// neither the value nor its address, so the file is not read again after the first load. The
// original text is written back before the checks so the file again matches the loaded store.
TEST(ConfigStore, FileIsReadOnceAndValuesStayPut) {
    const std::string& before = Kest::GetConfigValue("LOG_LISTEN_PORT");
    WriteFileContents(UnitProgramData() / "Kest" / "KestVR.config", "LOG_LISTEN_PORT 1\n");
    const std::string& after = Kest::GetConfigValue("LOG_LISTEN_PORT");
    WriteFileContents(UnitProgramData() / "Kest" / "KestVR.config", UNIT_CONFIG_TEXT);
    EXPECT_EQ(after, "5397");
    EXPECT_EQ(&before, &after);
}

struct GetterError {
    const char* name;
    std::function<void()> read;
    std::string text;
};

// For an unknown key, GetConfig<std::string> throws the bare message. The int, bool and list
// getters wrap every failure as "error getting config value" or "list", then the key, a colon and
// the inner message. Keys are case-sensitive, and STEREO_CAMERA_WIDTH fails because its value
// keeps two trailing blanks.
TEST(ConfigStore, GettersReportWhatFailed) {
    const GetterError cases[] = {
        {"StringUnknown", [] { Kest::GetConfig<std::string>("log_send_port"); }, "no such key"},
        {"IntUnknown", [] { Kest::GetConfig<int>("NO_SUCH"); },
         "error getting config value NO_SUCH: no such key"},
        {"BoolUnknown", [] { Kest::GetConfig<bool>("NO_SUCH"); },
         "error getting config value NO_SUCH: no such key"},
        {"ListUnknown", [] { Kest::GetConfigList("NO_SUCH"); },
         "error getting config list NO_SUCH: no such key"},
        {"IntTrailingBlanks", [] { Kest::GetConfig<int>("STEREO_CAMERA_WIDTH"); },
         "error getting config value STEREO_CAMERA_WIDTH: unable to cast value 640  "},
        {"BoolWord", [] { Kest::GetConfig<bool>("KEEP_COMPOSITOR_ALIVE"); },
         "error getting config value KEEP_COMPOSITOR_ALIVE: invalid bool value yes"},
        {"ListPiece", [] { Kest::GetConfigList("HARDWARE_TAG_MASK"); },
         "error getting config list HARDWARE_TAG_MASK: invalid stoul argument"},
    };
    for (const GetterError& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const std::runtime_error& error) {
            // The what() text is compared by content with the std::string.
            EXPECT_EQ(error.what(), c.text) << c.name;
        }
    }
}

// GetConfigFolder follows PROGRAMDATA: unset or empty gives /etc/Kest/, and otherwise Kest/ is
// added after the value, with no doubled slash for /srv/data/. The last case sets the test's own
// folder, which the file path check after the loop relies on.
TEST(ConfigFolder, IsProgramDataThenKest) {
    const std::string programData = UnitProgramData().string();
    struct Case {
        const char* value; // null: unset
        std::string folder;
    } cases[] = {{nullptr, "/etc/Kest/"},
                 {"", "/etc/Kest/"},
                 {"/srv/data/", "/srv/data/Kest/"},
                 {programData.c_str(), programData + "/Kest/"}};
    for (const Case& c : cases) {
        const ScopedSetting programDataVariable("PROGRAMDATA", c.value);
        EXPECT_EQ(Kest::GetConfigFolder(), c.folder) << (c.value ? c.value : "unset");
    }
    EXPECT_EQ(Kest::GetConfigFilePath(), programData + "/Kest/KestVR.config");
}

} // namespace
