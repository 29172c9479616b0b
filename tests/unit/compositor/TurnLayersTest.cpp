/*
 * Checks what CurrentClient, ClientsTakingFrames and PlanTurnLayers make of a ClientRegistry
 * snapshot: which base client is current, which clients take frames, and which layers go under or
 * over the scene with their in-world flag. The fixture registers clients by tag, and by default
 * gives each a delivered frame. The Tags helpers turn results back into tag lists, so that one
 * comparison checks both membership and order.
 */
#include "ClientRegistry.h"
#include "TurnLayers.h"

#include "shm_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Kest {
namespace {

using Drawn = std::vector<std::pair<std::string, bool>>; // tag, fixed in the world

// Clients without textures in a real registry, so that the snapshot has the registry's order.
class Layers : public testing::Test {
protected:
    // Registered in order; a client "with a frame" has delivered one.
    void Add(const std::string& tag, int32_t type, bool withFrame = true) {
        // A failed fatal assertion in this helper ends only Add, not the calling test, so later
        // expectations still run.
        ASSERT_TRUE(clients.AddClient(TestGuid(tag), type, 7, nullptr, 64, 64));
        if (withFrame) {
            auto client = Find(tag);
            // Announce followed by CheckFrames is the sequence that makes HasDeliveredFrame true;
            // the last test repeats it to give a client its first frame after the snapshot was
            // taken.
            client->Announce();
            client->CheckFrames();
            ASSERT_TRUE(client->HasDeliveredFrame());
        }
    }
    // Takes a fresh snapshot for every lookup and returns nullptr when no guid matches. The shared
    // pointer it returns compares equal to the one CurrentClient returns for the same client.
    std::shared_ptr<CompositorClientData> Find(const std::string& tag) {
        for (const auto& client : clients.Snapshot()) {
            if (client->GetGuid() == TestGuid(tag)) {
                return client;
            }
        }
        return nullptr;
    }
    static Drawn Tags(const std::vector<ClientLayer>& layers) {
        Drawn tags;
        for (const ClientLayer& layer : layers) {
            // Drops as many leading characters as TestGuid("") has, and keeps each layer's inWorld
            // flag alongside the tag, in the layers' order.
            tags.emplace_back(layer.client->GetGuid().substr(TestGuid("").size()), layer.inWorld);
        }
        return tags;
    }
    static std::vector<std::string> Tags(const ClientList& list) {
        std::vector<std::string> tags;
        for (const auto& client : list) {
            tags.push_back(client->GetGuid().substr(TestGuid("").size()));
        }
        return tags;
    }

    ClientRegistry clients;
};

// "old" and "new" are both base clients; only the later one is current, and only it takes frames
// or is drawn.
TEST_F(Layers, OfTwoBaseClientsTheNewestIsCurrentAndTheOnlyOneDrawn) {
    Add("old", kBaseLayer);
    Add("new", kBaseLayer);
    Add("world", kOverlayWorldLayer);
    const ClientList snapshot = clients.Snapshot();
    EXPECT_EQ(CurrentClient(snapshot), Find("new"));
    EXPECT_EQ(Tags(ClientsTakingFrames(snapshot)), (std::vector<std::string>{"new", "world"}));
    EXPECT_EQ(Tags(PlanTurnLayers(snapshot, true).underScene), (Drawn{{"new", true}, {"world", true}}));

    // Registering again makes a client the newest.
    Add("old", kBaseLayer, false);
    EXPECT_EQ(CurrentClient(clients.Snapshot()), Find("old"));
}

TEST_F(Layers, ASnapshotThatStartsWithAnOverlayHasNoCurrentClientAndDrawsEveryOverlay) {
    Add("diag", kDiagnosticLayer);
    Add("screen", kOverlayScreenLayer);
    Add("world", kOverlayWorldLayer);
    const ClientList snapshot = clients.Snapshot();
    EXPECT_EQ(CurrentClient(snapshot), nullptr);
    // The registrations were diag, screen, world, yet the clients take frames as world, screen,
    // diag.
    EXPECT_EQ(Tags(ClientsTakingFrames(snapshot)), (std::vector<std::string>{"world", "screen", "diag"}));
    const TurnLayers layers = PlanTurnLayers(snapshot, true);
    EXPECT_EQ(Tags(layers.underScene), (Drawn{{"world", true}, {"screen", false}}));
    EXPECT_EQ(Tags(layers.overScene), (Drawn{{"diag", false}}));
    // An empty snapshot has no current client and plans no layers.
    EXPECT_EQ(CurrentClient({}), nullptr);
    EXPECT_TRUE(PlanTurnLayers({}, true).underScene.empty());
}

TEST_F(Layers, DiagnosticLayersGoOverTheCalibrationSceneEvenWhenClientsAreHidden) {
    Add("diag1", kDiagnosticLayer);
    Add("base", kBaseLayer);
    Add("screen", kOverlayScreenLayer);
    Add("diag2", kDiagnosticLayer);
    for (const bool show : {true, false}) {
        SCOPED_TRACE(show ? "clients shown" : "clients hidden");
        // The show flag empties underScene only; the diagnostic layers stay in overScene in both
        // cases, in registration order.
        const TurnLayers layers = PlanTurnLayers(clients.Snapshot(), show);
        EXPECT_EQ(Tags(layers.underScene), show ? (Drawn{{"base", true}, {"screen", false}}) : Drawn{});
        EXPECT_EQ(Tags(layers.overScene), (Drawn{{"diag1", false}, {"diag2", false}}));
    }
}

TEST_F(Layers, ClientsWithoutAFrameAreSkippedButStillTakeFrames) {
    Add("base", kBaseLayer, false);
    Add("world", kOverlayWorldLayer);
    Add("screen", kOverlayScreenLayer, false);
    Add("diag", kDiagnosticLayer, false);
    const ClientList snapshot = clients.Snapshot();
    // The base client is current, and takes frames, before it has delivered anything.
    EXPECT_EQ(CurrentClient(snapshot), Find("base")) << "current before its first frame";
    EXPECT_EQ(Tags(ClientsTakingFrames(snapshot)),
              (std::vector<std::string>{"base", "world", "screen", "diag"}));
    const TurnLayers layers = PlanTurnLayers(snapshot, true);
    // Only "world" has a frame and a non-diagnostic type, so it is the only layer drawn.
    EXPECT_EQ(Tags(layers.underScene), (Drawn{{"world", true}}));
    EXPECT_TRUE(layers.overScene.empty());

    Find("screen")->Announce();
    Find("screen")->CheckFrames();
    // The snapshot taken earlier is reused: the client's frame state is read when the plan is
    // made, so "screen" now appears without a new snapshot.
    EXPECT_EQ(Tags(PlanTurnLayers(snapshot, true).underScene), (Drawn{{"world", true}, {"screen", false}}));
}

} // namespace
} // namespace Kest
