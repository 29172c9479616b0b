/*
 * Runs every registered test, then shuts logging down before returning the tests' result.
 */
#include <gtest/gtest.h>

#include "../../../src/RuntimeCommon/Log.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    Kest::ShutdownLogging();
    return result;
}
