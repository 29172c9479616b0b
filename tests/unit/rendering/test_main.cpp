#include "device_fixture.h"

#include <kest_platform/vulkan_validation.h>

#include "../../../src/RuntimeCommon/Log.h"

namespace {

uint64_t messagesBefore = 0;

class ValidationCounter : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        messagesBefore = kest::platform::ValidationMessageCount();
    }
};

} // namespace

void ExpectNoValidationMessages() {
    EXPECT_EQ(kest::platform::ValidationMessageCount(), messagesBefore)
        << "the Vulkan validation layer reported messages (see stderr)";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ValidationCounter());
    const int result = RUN_ALL_TESTS();
    Kest::ShutdownLogging();
    return result;
}
