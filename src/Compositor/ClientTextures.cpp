#include "ClientTextures.h"

#include "../RuntimeCommon/Log.h"

#include <mutex>
#include <stdexcept>

namespace Kest {
namespace {

// A shared texture's name must be this client's alone: the name is given out only to the texture that creates
// it, so one that is taken already leaves the new texture without it.
std::shared_ptr<IRenderTexture> CreateShared(IRenderingBackend& backend, const std::string& name,
                                             uint32_t width, uint32_t height) {
    auto texture = backend.CreateRenderTexture(static_cast<int>(width), static_cast<int>(height), true, name);
    if (!texture->IsValid()) {
        throw std::runtime_error("Could not create shared texture " + name);
    }
    if (!texture->HoldsSharedName()) {
        throw std::runtime_error("Shared texture " + name + " exists already");
    }
    return texture;
}

} // namespace

ClientTextures::ClientTextures(IRenderingBackend& backend, const std::string& guid, uint32_t width,
                               uint32_t height) {
    // All four names first, before anything gives a texture its image: a shared texture has none until its
    // first use (its views are made then), so a registration refused at a taken name has made no image and
    // submitted no work to the device, however the device holds shared textures, and a local process that
    // takes names cannot make the compositor allocate or the render loop wait for its refused registrations.
    Log(LogLevel::Debug, "Setting up shared textures for new client", 0);
    for (int i = 0; i < 2; ++i) {
        const float on = static_cast<float>(i);
        sharedLeftTextures[i] = CreateShared(backend, guid + "_left" + std::to_string(i), width, height);
        sharedLeftTextures[i]->SetClearColor(0.0f, on, 0.0f, 1.0f);
        sharedRightTextures[i] = CreateShared(backend, guid + "_right" + std::to_string(i), width, height);
        sharedRightTextures[i]->SetClearColor(0.0f, 0.0f, on, 1.0f);
    }
    leftTexture = backend.CreateRenderTexture(static_cast<int>(width), static_cast<int>(height), false, "");
    rightTexture = backend.CreateRenderTexture(static_cast<int>(width), static_cast<int>(height), false, "");

    // Only the clears use the immediate context: the render thread waits this long at most.
    std::lock_guard contextLock(backend.ContextLock());
    leftTexture->Clear();
    rightTexture->Clear();
    for (int i = 0; i < 2; ++i) {
        sharedLeftTextures[i]->Clear();
        sharedRightTextures[i]->Clear();
    }
    // The clears reach a client that opens the textures before any hand-over of their keys.
    backend.Flush();
}

bool ClientTextures::CopyFrame(uint8_t leftIndex, uint8_t rightIndex, const ClientWaitBudget& waits) {
    IRenderTexture& left = *sharedLeftTextures[leftIndex];
    IRenderTexture& right = *sharedRightTextures[rightIndex];
    if (!left.AcquireSyncWithin(waits.RemainingMilliseconds())) {
        return false;
    }
    if (!right.AcquireSyncWithin(waits.RemainingMilliseconds())) {
        left.ReleaseSync();
        return false;
    }
    left.GetTexture()->CopyTo(leftTexture->GetTexture().get());
    right.GetTexture()->CopyTo(rightTexture->GetTexture().get());
    right.ReleaseSync();
    left.ReleaseSync();
    return true;
}

bool ClientTextures::SharingLost() const {
    for (const auto* side : {sharedLeftTextures, sharedRightTextures}) {
        for (int i = 0; i < 2; ++i) {
            if (side[i]->IsSharingLost()) {
                return true;
            }
        }
    }
    return false;
}

bool ClientTextures::CloseSharedNames() {
    bool closed = true;
    for (auto* side : {sharedLeftTextures, sharedRightTextures}) {
        for (int i = 0; i < 2; ++i) {
            closed = side[i]->CloseSharedName() && closed;
        }
    }
    return closed;
}

std::shared_ptr<ITexture> ClientTextures::GetEyeTexture(EKXR_Eye eye) {
    return (eye == EKXR_Eye::Right ? rightTexture : leftTexture)->GetTexture();
}

} // namespace Kest
