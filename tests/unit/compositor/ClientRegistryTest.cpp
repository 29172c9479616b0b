/*
 * Tests ClientRegistry through a fixture that registers clients under TestGuid names and reads the
 * registry back through Snapshot. The tests check the order in which clients are kept and the rule
 * that admits only one client below version seven. They also check when a client is dropped for a
 * stale heartbeat and that its shared-memory names go with the drop even when no descriptor is
 * free. Further tests cover failed and refused registrations, a closed registry, a client that cut
 * its record short, and which versions receive the frame-sync pulse. Whether shared memory exists
 * is checked by name under /dev/shm.
 */
#include "ClientRegistry.h"

#include "shm_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace Kest {
namespace {

// Client types; the first test shows that base clients come before world clients, and world
// clients before diagnostic ones.
constexpr int32_t kBase = 0;
constexpr int32_t kOverlayWorld = 0x10000;
constexpr int32_t kDiagnostic = 0x30000;

class Registry : public testing::Test {
protected:
    // Returns AddClient's answer, false for a refusal; a failed creation throws instead, as later
    // tests expect.
    bool Add(const std::string& tag, uint32_t version, int32_t type = kBase) {
        return clients.AddClient(TestGuid(tag), type, version, nullptr, 64, 64);
    }
    // GUIDs in the order Snapshot gives them.
    std::vector<std::string> Order() {
        std::vector<std::string> guids;
        for (const auto& client : clients.Snapshot()) {
            guids.push_back(client->GetGuid());
        }
        return guids;
    }
    // The client's last heartbeat, or -1 when no client has that GUID.
    int64_t HeartbeatOf(const std::string& tag) {
        for (const auto& client : clients.Snapshot()) {
            if (client->GetGuid() == TestGuid(tag)) {
                return client->lastHeartbeat;
            }
        }
        return -1;
    }

    // Made anew for each test, so no registrations carry over from one test to the next.
    ClientRegistry clients;
};

TEST_F(Registry, OrdersByTypeThenConnectTimeAndReRegistrationMovesLast) {
    ASSERT_TRUE(Add("diag", 7, kDiagnostic));
    ASSERT_TRUE(Add("base1", 7));
    ASSERT_TRUE(Add("world", 7, kOverlayWorld));
    ASSERT_TRUE(Add("base2", 7));
    EXPECT_EQ(Order(), (std::vector<std::string>{TestGuid("base1"), TestGuid("base2"), TestGuid("world"),
                                                 TestGuid("diag")}));

    // Registering again refreshes the connect time only: base1 becomes the newest BASE client.
    const int64_t heartbeat = HeartbeatOf("base1");
    // The type and version given here differ from the first registration, yet base1 stays among
    // the base clients, ahead of world.
    ASSERT_TRUE(Add("base1", 3, kDiagnostic));
    EXPECT_EQ(Order(), (std::vector<std::string>{TestGuid("base2"), TestGuid("base1"), TestGuid("world"),
                                                 TestGuid("diag")}));
    // Registering again does not count as a heartbeat.
    EXPECT_EQ(HeartbeatOf("base1"), heartbeat);
}

TEST_F(Registry, ExclusiveRuleBelowVersionSeven) {
    ASSERT_TRUE(Add("old", 3));
    EXPECT_FALSE(Add("other3", 3));
    EXPECT_FALSE(Add("other6", 6));
    EXPECT_TRUE(Add("new7", 7));
    // 0xFFFFFFFF is treated as an unsigned number, so it is at least seven and is not exclusive.
    EXPECT_TRUE(Add("negative", 0xFFFFFFFFu)) << "-1 counts as a very large version";
    EXPECT_TRUE(Add("old", 3)) << "the exclusive client's own refresh";
    // The refused clients made no shared memory.
    EXPECT_FALSE(ShmExists(TestGuid("other3") + "_shm")) << "a refusal creates nothing";

    // An empty announcement GUID names the exclusive client.
    EXPECT_TRUE(clients.MarkFrameHandoff(""));
    EXPECT_TRUE(clients.MarkFrameHandoff(TestGuid("new7")));
    EXPECT_FALSE(clients.MarkFrameHandoff(TestGuid("nobody")));
    // The empty GUID names the exclusive client only for a frame handoff; a heartbeat with it
    // finds no client.
    EXPECT_FALSE(clients.Heartbeat(""));
}

TEST_F(Registry, DropsAfterMoreThan1500WholeMillisecondsAndFreesTheExclusivePlace) {
    // With no clients, no time is ever stale.
    EXPECT_EQ(clients.NextStaleTime(), std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(Add("old", 3));
    const int64_t heartbeat = HeartbeatOf("old");
    // Times are in nanoseconds: 1 501 000 000 ns is 1501 ms, the first whole millisecond past
    // 1500.
    EXPECT_EQ(clients.NextStaleTime(), heartbeat + 1'501'000'000);

    // 1 500 999 999 ns is 1500.999999 ms, which is not more than 1500 whole milliseconds, so the
    // client stays.
    clients.DropStaleClients(heartbeat + 1'500'999'999);
    EXPECT_EQ(Order().size(), 1u) << "1500.999999 ms are 1500 whole milliseconds";
    clients.DropStaleClients(heartbeat + 1'501'000'000);
    EXPECT_TRUE(Order().empty());
    EXPECT_FALSE(ShmExists(TestGuid("old") + "_shm"));
    EXPECT_FALSE(clients.Heartbeat(TestGuid("old")));

    // The drop freed the exclusive place, so another client below version seven is admitted.
    EXPECT_TRUE(Add("next", 3));
}

// The names go with the drop; the records stay mapped for the render thread, which may still be reading them
// when it lets go of the client.
TEST_F(Registry, ADroppedClientsNamesGoWhileItsRecordsStayWithItsHolder) {
    ASSERT_TRUE(Add("held", 3));
    // The drop hands back the dropped clients; the vector keeps them alive.
    auto dropped = clients.DropStaleClients(HeartbeatOf("held") + 1'501'000'000);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_FALSE(ShmExists(TestGuid("held") + "_shm"));
    EXPECT_FALSE(ShmExists(TestGuid("held") + "_dist_shm"));
    EXPECT_TRUE(dropped[0]->SharedData().IsIntact());
    // The drop leaves this state in the record, which the holder can still read.
    EXPECT_EQ(dropped[0]->SharedData().GetCompositorState(), 2u);

    ASSERT_TRUE(Add("held", 3)) << "the GUID registers anew while the dropped client is still held";
    // Releasing the last holder of the old client must not remove the names the new registration
    // made.
    dropped.clear();
    EXPECT_TRUE(ShmExists(TestGuid("held") + "_shm")) << "the old client's release leaves the new names";
    EXPECT_TRUE(ShmExists(TestGuid("held") + "_dist_shm"));
}

// With no file descriptor left the drop still lets the client's names go at once, and the GUID registers
// anew.
TEST_F(Registry, ADropWithNoDescriptorLeftLetsTheNamesGoAtOnce) {
    // One drop with descriptors to spare first: the sanitizers' check of a virtual call not seen before opens
    // a pipe, which would fail below for reasons of its own.
    ASSERT_TRUE(Add("first", 7));
    // Makes crowded's heartbeat at least 2 ms later, so the drop at first + 1501 ms finds crowded
    // at most 1499 ms old and keeps it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(Add("crowded", 3));
    ASSERT_EQ(clients.DropStaleClients(HeartbeatOf("first") + 1'501'000'000).size(), 1u);
    // The logger's sender, started by the first line logged, takes its descriptors before they run out.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // 1501 ms after crowded's heartbeat, so the next drop takes crowded.
    const int64_t late = HeartbeatOf("crowded") + 1'501'000'000;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // A small soft limit keeps the filling loop short; the hard limit is left as it was, so the
    // old limit can be set back.
    const rlimit small{512, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
    std::vector<int> fillers;
    // Opens until an open fails, which leaves no descriptor free for the drop.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        fillers.push_back(fd);
    }
    const auto dropped = clients.DropStaleClients(late);
    // The descriptors are freed and the limit restored before the checks, which need descriptors
    // of their own.
    for (int fd : fillers) {
        close(fd);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(Order().empty());
    EXPECT_FALSE(ShmExists(TestGuid("crowded") + "_shm"));
    EXPECT_FALSE(ShmExists(TestGuid("crowded") + "_dist_shm"));
    // The names are really gone, so the same GUID can create them again.
    EXPECT_TRUE(Add("crowded", 3));
}

TEST_F(Registry, HeartbeatKeepsAClient) {
    ASSERT_TRUE(Add("beating", 7));
    const int64_t first = HeartbeatOf("beating");
    // Lets the clock move on, so the refreshed heartbeat is strictly later than the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(clients.Heartbeat(TestGuid("beating")));
    EXPECT_GT(HeartbeatOf("beating"), first);
    // This time would drop the client had the heartbeat not been refreshed.
    clients.DropStaleClients(first + 1'501'000'000);
    EXPECT_EQ(Order().size(), 1u);
}

TEST_F(Registry, FailedCreationAndClosedRegistryLeaveItUnchanged) {
    ASSERT_TRUE(Add("a_dist", 7));
    // "a" would create "a_dist_shm", the record of "a_dist".
    EXPECT_ANY_THROW(Add("a", 3));
    // The throwing registration left no client behind.
    EXPECT_EQ(Order(), std::vector<std::string>{TestGuid("a_dist")});
    EXPECT_TRUE(Add("b", 3)) << "the failed client took no exclusive place";

    clients.Close();
    // A closed registry throws for a new GUID and creates nothing for it.
    EXPECT_ANY_THROW(Add("late", 7));
    EXPECT_FALSE(ShmExists(TestGuid("late") + "_shm"));
    EXPECT_TRUE(Add("a_dist", 7)) << "a known client may still refresh";
}

TEST_F(Registry, DropsAClientThatCutItsRecordShortWhateverItsHeartbeat) {
    ASSERT_TRUE(Add("whole", 7));
    ASSERT_TRUE(Add("cut", 7));
    // The later of the two heartbeats, so neither client is stale by time.
    const int64_t now = std::max(HeartbeatOf("whole"), HeartbeatOf("cut"));
    ASSERT_TRUE(CutShort(TestGuid("cut") + "_shm"));
    // The render thread's turn meets the cut record.
    for (const auto& client : clients.Snapshot()) {
        client->newFrame.store(1);
        // CheckFrames on the cut record is what marks that client as lost.
        client->CheckFrames();
    }

    testing::internal::CaptureStderr();
    clients.DropStaleClients(now);
    // A second drop at the same time shows that the warning is not written again.
    clients.DropStaleClients(now);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Order(), std::vector<std::string>{TestGuid("whole")});
    EXPECT_FALSE(clients.Heartbeat(TestGuid("cut")));
    EXPECT_FALSE(ShmExists(TestGuid("cut") + "_shm"));
    EXPECT_NE(log.find("Dropping client " + TestGuid("cut") + ": it cut its shared memory short\n"),
              std::string::npos)
        << log;
    size_t warnings = 0;
    for (size_t at = log.find("Dropping client"); at != std::string::npos;
         at = log.find("Dropping client", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << log;
}

TEST_F(Registry, FrameSyncReachesVersionFiveAndAbove) {
    ASSERT_TRUE(Add("v4", 4));
    ASSERT_TRUE(Add("v5", 7));
    auto snapshot = clients.Snapshot();
    for (const auto& client : snapshot) {
        // The byte is cleared first, so a 1 read afterwards can only come from the pulse.
        client->SharedData().SetFrameSync(0);
    }
    clients.PulseFrameSync();
    // The pulse drops no client.
    EXPECT_EQ(Order().size(), 2u);
    // The record bytes tell: read the frame-sync byte of each V4 record.
    for (const auto& [tag, expected] : {std::pair{"v4", 0}, std::pair{"v5", 1}}) {
        FILE* file = fopen(("/dev/shm/" + TestGuid(tag) + "_shm").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Reads the byte straight from the file, which bypasses the registry.
        fseek(file, 186, SEEK_SET);
        EXPECT_EQ(fgetc(file), expected) << tag;
        fclose(file);
    }
}

} // namespace
} // namespace Kest
