// The process-wide LiquidVR state: the loaded library, its factory and display manager, the search for the
// headset display among the library's displays, and the listener told of display topology changes.
//
// Threads: everything here is used on the main thread (backend selection, then the AMD backend's start-up);
// the listener only prints, from whatever thread the library calls it on.
#pragma once

#include "LiquidVrInterface.h"

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

// Registered with the display manager; prints a notice when the display topology changes. It counts no
// references: it lives as long as the process.
class NotificationListener : public Kest::ALVRDisplayNotification {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    int32_t OnTopologyChanged(void* reserved) override;
};

extern NotificationListener g_notificationListener;

namespace Kest {

extern HMODULE g_amdLibrary;
extern AmdFactory* g_amdFactory;
extern AmdDisplayManager* g_amdDisplayManager;

// Loads "amdlvr64.dll" (the standard search order), makes the factory and a display manager in place of an
// earlier one. Every failure is logged and gives false.
bool LoadAmdLiquidVr();

// Appends the displays of one list kind to `list`, each with a reference of the list's own.
void ListAmdDisplays(std::vector<AmdDisplayInfo*>& list, uint32_t kind);

// The first display of the kinds 2, 1, 0 whose name holds "KES" decides: BACKEND_OK with direct mode on,
// DIRECT_MODE_DISABLED with it off, DISPLAY_NOT_FOUND when no name holds it. Every name looked at is logged
// at Debug level. With `entry`, that display's entry is handed out with a reference the caller releases.
int FindAmdHeadsetDisplay(AmdDisplayInfo** entry);

// Releases every entry of `list` and empties it.
void ReleaseAmdDisplays(std::vector<AmdDisplayInfo*>& list);

// The text of an LiquidVR status message: "%1%" in `format` becomes the status.
std::string AmdStatusText(const char* format, int32_t status);

} // namespace Kest
