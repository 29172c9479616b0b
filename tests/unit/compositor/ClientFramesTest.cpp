#include "CompositorClientData.h"

#include "shm_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace Kest {
namespace {

// A client without textures, and its record as the client process writes it.
template <typename Record>
class ClientSide {
public:
    ClientSide(const std::string& tag, uint32_t version)
        : client(TestGuid(tag), 0, version, nullptr, 64, 64) {
        const int fd = shm_open(("/" + TestGuid(tag) + "_shm").c_str(), O_RDWR, 0);
        EXPECT_GE(fd, 0);
        record =
            static_cast<Record*>(mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
    }
    ~ClientSide() { munmap(record, sizeof(Record)); }

    void WriteFrame(uint64_t left, uint64_t right, uint8_t index = 0, Quaternion orientation = {0, 0, 1, 0}) {
        for (auto [lock, eye, number] : {std::tuple{&record->leftLock, &record->leftEye, left},
                                         std::tuple{&record->rightLock, &record->rightEye, right}}) {
            TryLockEyeBlock(*lock, std::chrono::seconds(1));
            eye->frameNumber = number;
            eye->textureIndex = index;
            eye->orientation = orientation;
            UnlockEyeBlock(*lock);
        }
        record->leftNewFrame = 1;
        record->rightNewFrame = 1;
    }

    CompositorClientData client;
    Record* record;
};

TEST(ClientFrames, PollingTakesAFrameOnlyWhenBothEyesAdvance) {
    ClientSide<CompositorSharedDataV0> side("poll", 3);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 0u) << "nothing written yet";

    side.WriteFrame(1, 0);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 0u) << "only the left eye advanced";

    side.WriteFrame(1, 1, 0, {0, 1, 0, 0});
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 1u);
    EXPECT_EQ(side.client.GetFrameOrientation(EKXR_Eye::Right).y, 1.0f);
    EXPECT_EQ(side.record->leftNewFrame, 0) << "flags cleared after the copy";

    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 1u) << "same numbers again";
    side.WriteFrame(2, 2);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 2u);
}

TEST(ClientFrames, PollingWaitsOutAHeldLock) {
    ClientSide<CompositorSharedDataV4> side("pollheld", 4);
    side.WriteFrame(1, 1);
    side.record->rightLock = 1; // a client that died while writing
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 0u);
    side.client.CheckFrames(ClientWaitBudget::None());
    EXPECT_EQ(side.client.FramesTaken(), 0u);
    side.record->rightLock = 0;
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 1u) << "the frame was kept for a later turn";
}

TEST(ClientFrames, AnnouncementsTakeOneFrameEach) {
    ClientSide<CompositorSharedDataV4> side("event", 5);
    side.WriteFrame(1, 1);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 0u) << "written but not announced";

    side.client.newFrame.store(1);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 1u);
    EXPECT_EQ(side.client.newFrame.load(), 0);
    EXPECT_EQ(side.client.GetFrameOrientation(EKXR_Eye::Left).z, 1.0f);

    // Frame numbers play no part: the same numbers announced again are a new frame.
    side.client.newFrame.store(1);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 2u);
}

TEST(ClientFrames, ARecordLockedPastItsWaitIsReadAgainOnlyForTheNextAnnouncement) {
    ClientSide<CompositorSharedDataV4> side("eventheld", 7);
    side.WriteFrame(1, 1);
    side.record->leftLock = 1;
    side.client.newFrame.store(1);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 0u);
    side.record->leftLock = 0;
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 0u) << "read again without a new announcement";
    side.client.newFrame.store(1);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 1u);
}

// Clients that keep both locks of their records, announced or polled, cost a turn one budget together, not
// two patiences each; a client checked after them still reads its free record.
TEST(ClientFrames, RecordsLockedForGoodCostOneBudgetTogether) {
    std::vector<std::unique_ptr<ClientSide<CompositorSharedDataV4>>> keeping;
    for (const uint32_t version : {4u, 5u, 7u, 7u, 7u, 7u, 7u, 7u}) {
        keeping.push_back(std::make_unique<ClientSide<CompositorSharedDataV4>>(
            "keeping" + std::to_string(keeping.size()), version));
        keeping.back()->WriteFrame(1, 1);
        keeping.back()->record->leftLock = 1;
        keeping.back()->record->rightLock = 1;
    }
    ClientSide<CompositorSharedDataV4> honest("honestafter", 7);

    // One budget is 5 ms; each lock waited for on its own would cost 2 ms, 32 ms for these eight clients.
    // Waits end no sooner than their time, however busy the machine is, so that every such turn would last 32
    // ms or more; but a turn may last longer than its waits where the machine holds the test up. So turns are
    // taken until one is quick, up to a number that no machine holds up every one of.
    constexpr auto kBound = std::chrono::milliseconds(15);
    constexpr uint64_t kMostTurns = 50;
    auto quickest = std::chrono::steady_clock::duration::max();
    uint64_t turns = 0;
    while (quickest >= kBound && turns < kMostTurns) {
        ++turns;
        for (auto& side : keeping) {
            side->client.newFrame.store(1);
        }
        honest.WriteFrame(turns, turns);
        honest.client.newFrame.store(1);
        const auto start = std::chrono::steady_clock::now();
        const ClientWaitBudget waits(SteadyNow());
        for (auto& side : keeping) {
            side->client.CheckFrames(waits);
        }
        honest.client.CheckFrames(waits);
        quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
    }

    for (auto& side : keeping) {
        EXPECT_EQ(side->client.FramesTaken(), 0u);
    }
    EXPECT_EQ(honest.client.FramesTaken(), turns);
    EXPECT_LT(quickest, kBound) << "the quickest of " << turns << " turns";
}

TEST(ClientFrames, AnOutOfRangeTextureIndexUsesTheFrameUpWithoutTakingIt) {
    ClientSide<CompositorSharedDataV4> side("index", 5);
    side.WriteFrame(1, 1, 200, {1, 0, 0, 0});
    side.client.newFrame.store(1);
    side.client.CheckFrames();
    EXPECT_EQ(side.client.FramesTaken(), 1u);
    EXPECT_EQ(side.client.newFrame.load(), 0);
    EXPECT_EQ(side.client.GetFrameOrientation(EKXR_Eye::Left).w, 1.0f) << "orientation of no frame taken";
    EXPECT_EQ(side.record->rightNewFrame, 0);
}

// The record's memory can be cut short by the client at any time: the frame check goes on over zeros, and the
// client is known to be lost.
TEST(ClientFrames, ARecordCutShortLosesTheClientAndNothingElse) {
    for (const uint32_t version : {3u, 4u, 7u}) {
        SCOPED_TRACE(version);
        const std::string tag = "v" + std::to_string(version);
        CompositorClientData whole(TestGuid("whole" + tag), 0, version, nullptr, 64, 64);
        CompositorClientData cut(TestGuid("cut" + tag), 0, version, nullptr, 64, 64);
        ASSERT_TRUE(CutShort(TestGuid("cut" + tag) + "_shm"));
        for (int turn = 0; turn < 2; ++turn) {
            for (CompositorClientData* client : {&whole, &cut}) {
                client->newFrame.store(1);
                client->CheckFrames();
            }
        }
        EXPECT_TRUE(cut.SharedMemoryLost());
        EXPECT_FALSE(whole.SharedMemoryLost());
    }
}

struct VersionCase {
    uint32_t version;
    size_t recordSize;
    bool distortionRecord;
};

class ClientVersions : public testing::TestWithParam<VersionCase> {};

TEST_P(ClientVersions, ChooseRecordLayoutAndDistortionRecord) {
    const VersionCase& c = GetParam();
    const std::string guid = TestGuid("version" + std::to_string(c.version));
    {
        CompositorClientData client(guid, 0, c.version, nullptr, 64, 64);
        struct stat status {};
        ASSERT_EQ(stat(("/dev/shm/" + guid + "_shm").c_str(), &status), 0);
        EXPECT_EQ(static_cast<size_t>(status.st_size), c.recordSize);
        EXPECT_EQ(ShmExists(guid + "_dist_shm"), c.distortionRecord);
        if (c.distortionRecord) {
            ASSERT_EQ(stat(("/dev/shm/" + guid + "_dist_shm").c_str(), &status), 0);
            EXPECT_EQ(status.st_size, 36);
            EXPECT_EQ(status.st_mode & 0777, 0600u);
        }
    }
    EXPECT_FALSE(ShmExists(guid + "_shm"));
    EXPECT_FALSE(ShmExists(guid + "_dist_shm"));
}

INSTANTIATE_TEST_SUITE_P(Versions, ClientVersions,
                         testing::Values(VersionCase{0, 160, true}, VersionCase{3, 160, true},
                                         VersionCase{4, 192, true}, VersionCase{6, 192, true},
                                         VersionCase{7, 192, false}, VersionCase{0xFFFFFFFFu, 192, false}),
                         [](const auto& info) { return "v" + std::to_string(info.param.version); });

TEST(ClientFrames, ACollidingNameLeavesNothingBehind) {
    // "<g>_dist" + "_shm" is the distortion record of "<g>".
    const std::string guid = TestGuid("collide");
    CompositorClientData first(guid + "_dist", 0, 7, nullptr, 64, 64);
    EXPECT_THROW(CompositorClientData(guid, 0, 3, nullptr, 64, 64), SharedMemoryError);
    EXPECT_FALSE(ShmExists(guid + "_shm")) << "the record made before the failure is removed";
    EXPECT_TRUE(ShmExists(guid + "_dist_shm")) << "the other client's record is untouched";
}

} // namespace
} // namespace Kest
