#include "TurnLayers.h"

namespace Kest {
namespace {

using Position = ClientList::const_iterator;

Position SkipType(Position first, Position last, int32_t clientType) {
    while (first != last && (*first)->GetClientType() == clientType) {
        ++first;
    }
    return first;
}

// A client of an unknown type ends the walk, as it ends the run of each known type after it.
Position TakeType(Position first, Position last, int32_t clientType, bool inWorld, bool show,
                  std::vector<ClientLayer>& into) {
    for (; first != last && (*first)->GetClientType() == clientType; ++first) {
        if (show && (*first)->HasDeliveredFrame()) {
            into.push_back({*first, inWorld});
        }
    }
    return first;
}

} // namespace

std::shared_ptr<CompositorClientData> CurrentClient(const ClientList& snapshot) {
    const Position baseEnd = SkipType(snapshot.cbegin(), snapshot.cend(), kBaseLayer);
    return baseEnd != snapshot.cbegin() ? *(baseEnd - 1) : nullptr;
}

ClientList ClientsTakingFrames(const ClientList& snapshot) {
    const Position baseEnd = SkipType(snapshot.cbegin(), snapshot.cend(), kBaseLayer);
    ClientList taking;
    if (baseEnd != snapshot.cbegin()) {
        taking.push_back(*(baseEnd - 1));
    }
    taking.insert(taking.end(), baseEnd, snapshot.cend());
    return taking;
}

TurnLayers PlanTurnLayers(const ClientList& snapshot, bool showClients) {
    TurnLayers layers;
    const Position end = snapshot.cend();
    Position position = SkipType(snapshot.cbegin(), end, kBaseLayer);
    if (position != snapshot.cbegin()) {
        --position; // the newest BASE client is the current one; the older ones are not drawn
    }
    position = TakeType(position, end, kBaseLayer, true, showClients, layers.underScene);
    position = TakeType(position, end, kOverlayWorldLayer, true, showClients, layers.underScene);
    position = TakeType(position, end, kOverlayScreenLayer, false, showClients, layers.underScene);
    TakeType(position, end, kDiagnosticLayer, false, true, layers.overScene);
    return layers;
}

} // namespace Kest
