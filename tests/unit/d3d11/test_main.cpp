#include <gtest/gtest.h>

#include "kest_platform/vulkan_validation.h"

namespace {

// Fails the running test when the validation layer reported anything during it.
class ValidationListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        before_ = kest::platform::ValidationMessageCount();
    }
    void OnTestEnd(const testing::TestInfo&) override {}
    void OnTestPartResult(const testing::TestPartResult&) override {}

public:
    uint64_t before_ = 0;
};

ValidationListener* listener = nullptr;

} // namespace

// Checked from the fixtures' TearDown, where a failure still belongs to the test.
void ExpectNoValidationMessages() {
    EXPECT_EQ(kest::platform::ValidationMessageCount(), listener->before_)
        << "the Vulkan validation layer reported messages (see stderr)";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    listener = new ValidationListener();
    testing::UnitTest::GetInstance()->listeners().Append(listener);
    return RUN_ALL_TESTS();
}
