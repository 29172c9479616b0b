#include "validation_guard.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "kest_platform/vulkan_validation.h"

namespace {

uint64_t messagesAtTestStart = 0;

class ValidationCounter : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        messagesAtTestStart = kest::platform::ValidationMessageCount();
    }
};

// Installed while the program starts, so that every test program that checks has the count without a main of
// its own. GoogleTest owns the listener from here on.
[[maybe_unused]] const bool counterInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ValidationCounter());
    return true;
}();

} // namespace

void ExpectNoValidationMessages() {
    EXPECT_EQ(kest::platform::ValidationMessageCount(), messagesAtTestStart)
        << "the Vulkan validation layer reported messages (see stderr)";
}
