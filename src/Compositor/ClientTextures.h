// A client's textures: the four shared ones it renders into (two per eye, named by its GUID) and the two
// composited ones into which the compositor copies its newest frame.
//
// Threads: made on the client endpoint's thread, which creates the textures without the backend's context
// lock (creating device objects does not use the immediate context) and clears them under it. Used afterwards
// by the render thread, whose CopyFrame caller holds the context lock; SharingLost and CloseSharedNames are
// for any thread meanwhile (IRenderTexture).
#pragma once

#include "ClientWaitBudget.h"

#include "../Rendering/IRenderingBackend.h"

#include <KestClient.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Kest {

class ClientTextures {
public:
    // Creates and clears all six: left shared i to (0, i, 0, 1), right shared i to (0, 0, i, 1), the
    // composited ones to (0, 0, 0, 1). The shared ones come first, so that their names are claimed before the
    // composited ones are made. Throws when a shared name is taken by something else; what was made is
    // released.
    ClientTextures(IRenderingBackend& backend, const std::string& guid, uint32_t width, uint32_t height);

    // Copies left shared texture leftIndex and right shared texture rightIndex (each 0 or 1) into the
    // composited ones under their keys, waiting for the keys at most what is left of waits. False, with
    // nothing copied and no key kept, when a key was not free within its wait.
    bool CopyFrame(uint8_t leftIndex, uint8_t rightIndex, const ClientWaitBudget& waits);
    std::shared_ptr<ITexture> GetEyeTexture(EKXR_Eye eye);
    // True once a shared texture's acquisition found what is shared behind it gone.
    bool SharingLost() const;
    // The four shared names go now; the textures stay until destruction. False when a name could not be let
    // go of now (IRenderTexture::CloseSharedName): a later call closes what is left.
    bool CloseSharedNames();

private:
    std::shared_ptr<IRenderTexture> sharedLeftTextures[2];
    std::shared_ptr<IRenderTexture> sharedRightTextures[2];
    std::shared_ptr<IRenderTexture> leftTexture;
    std::shared_ptr<IRenderTexture> rightTexture;
};

} // namespace Kest
