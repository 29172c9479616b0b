// Which clients a turn of the render loop draws, and in which order. The registry keeps its clients sorted by
// type (BASE, world overlays, screen overlays, diagnostic), each type oldest first; a turn draws the newest
// BASE client only, then every overlay over it, and the diagnostic layers last, over the calibration scene.
//
// Threads: pure functions of a snapshot; the render thread calls them.
#pragma once

#include "CompositorClientData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Kest {

using ClientList = std::vector<std::shared_ptr<CompositorClientData>>;

constexpr int32_t kBaseLayer = 0;
constexpr int32_t kOverlayWorldLayer = 0x10000;
constexpr int32_t kOverlayScreenLayer = 0x20000;
constexpr int32_t kDiagnosticLayer = 0x30000;

struct ClientLayer {
    std::shared_ptr<CompositorClientData> client;
    // Fixed in the world: turned with the head and reprojected to the client's frame orientation. Otherwise
    // fixed to the screen.
    bool inWorld = false;
};

struct TurnLayers {
    std::vector<ClientLayer> underScene; // bottom first
    std::vector<ClientLayer> overScene;  // drawn after the calibration scene
};

// The newest BASE client, or null when there is none.
std::shared_ptr<CompositorClientData> CurrentClient(const ClientList& snapshot);

// The clients that take in their newest frame this turn: the current one and every one after the BASE
// clients, whether or not they are drawn.
ClientList ClientsTakingFrames(const ClientList& snapshot);

// The layers of a turn among the clients that have delivered a frame (a layer before its first frame would
// hide the ones below with black). The current client and the overlays only when clients are shown; the
// diagnostic layers always.
TurnLayers PlanTurnLayers(const ClientList& snapshot, bool showClients);

} // namespace Kest
