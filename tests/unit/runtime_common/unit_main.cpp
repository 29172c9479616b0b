#include <cstdlib>

#include <gtest/gtest.h>

#include "Log.h"
#include "file_contents.h"
#include "temp_folder.h"
#include "unit_config.h"

namespace {
TempFolder* programData = nullptr;
}

const std::filesystem::path& UnitProgramData() {
    return programData->Path();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TempFolder folder;
    programData = &folder;
    // Set before the first lookup, which loads the configuration once for the process.
    setenv("PROGRAMDATA", folder.Path().c_str(), 1);
    WriteFileContents(folder.Path() / "Kest" / "KestVR.config", UNIT_CONFIG_TEXT);
    // This process checks configuration and text only; logging is checked in fresh processes. Ending it here
    // keeps the load report from being forwarded anywhere.
    Kest::ShutdownLogging();
    const int result = RUN_ALL_TESTS();
    programData = nullptr;
    return result;
}
