/*
 * Loads the LiquidVR library, keeping one library reference, its factory and a display manager in
 * globals, and the headset search then reads the manager's display lists. ListAmdDisplays gathers
 * entries that each hold a reference, and ReleaseAmdDisplays gives those references back, so a
 * caller pairs the two. The listener answers the reference-counting calls with a fixed count and
 * never deletes itself. A static object releases, at exit, a display manager that is still held.
 */
#include "AmdLiquidVr.h"

#include "BackendResult.h"
#include "ReleaseAndClear.h"

#include "../RuntimeCommon/Log.h"
#include "../RuntimeCommon/TextConversion.h"

#include <boost/format.hpp>

#include <cstdio>
#include <string>

HRESULT STDMETHODCALLTYPE NotificationListener::QueryInterface(REFIID id, void** object) {
    if (id == IID_IUnknown || id == Kest::IID_ALVRDisplayNotification) {
        *object = this;
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE NotificationListener::AddRef() {
    // A fixed count, so no Release ever destroys the global listener.
    return 1;
}

ULONG STDMETHODCALLTYPE NotificationListener::Release() {
    return 1;
}

int32_t NotificationListener::OnTopologyChanged(void*) {
    std::printf("Display topology has changed!! D8\n");
    std::fflush(stdout);
    return 0;
}

NotificationListener g_notificationListener;

namespace Kest {

HMODULE g_amdLibrary = nullptr;
AmdFactory* g_amdFactory = nullptr;
AmdDisplayManager* g_amdDisplayManager = nullptr;

namespace {

constexpr const wchar_t* kLibraryName = L"amdlvr64.dll";

ALVRInitFunction g_alvrInit = nullptr;
ALVRDisplayInitFunction g_alvrDisplayInit = nullptr;

// A display manager still held at exit is given back then.
struct DisplayManagerAtExit {
    ~DisplayManagerAtExit() { ReleaseAndClear(g_amdDisplayManager); }
} g_displayManagerAtExit;

void Warn(const char* format, int32_t status) {
    Log(LogLevel::Warning, AmdStatusText(format, status), 0);
}

} // namespace

std::string AmdStatusText(const char* format, int32_t status) {
    return (boost::format(format) % status).str();
}

bool LoadAmdLiquidVr() {
    HMODULE module = LoadLibraryW(kLibraryName);
    if (!module) {
        LogMessage(LogLevel::Error, "Unable to load amdlvr64.dll: ")
            << static_cast<unsigned long>(GetLastError());
        return false;
    }
    auto displayInit = reinterpret_cast<ALVRDisplayInitFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "ALVRDisplayInit")));
    auto init =
        reinterpret_cast<ALVRInitFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ALVRInit")));
    for (const auto& [name, found] :
         {std::pair{"ALVRDisplayInit", displayInit != nullptr}, std::pair{"ALVRInit", init != nullptr}}) {
        if (!found) {
            LogMessage(LogLevel::Warning, "Unable to find ") << name << " in amdlvr64.dll";
            FreeLibrary(module);
            return false;
        }
    }
    // One reference is kept however many attempts load the library: the backend's teardown unloads it.
    if (g_amdLibrary == module) {
        // LoadLibraryW adds a reference each time it finds the module already loaded, so a repeat
        // attempt drops its extra one here and only the first stays.
        FreeLibrary(module);
    }
    g_amdLibrary = module;
    g_alvrDisplayInit = displayInit;
    g_alvrInit = init;

    int32_t status = g_alvrInit(kLiquidVrVersion, reinterpret_cast<void**>(&g_amdFactory));
    if (status != 0) {
        Warn("Error getting AMD display factory: %1%", status);
        return false;
    }
    AmdDisplayFactory* displayFactory = nullptr;
    status = g_alvrDisplayInit(kLiquidVrVersion, reinterpret_cast<void**>(&displayFactory));
    if (status != 0) {
        Warn("Error getting AMD display factory: %1%", status);
        return false;
    }
    // An earlier attempt's manager is given back first, so repeated loads hold only one.
    ReleaseAndClear(g_amdDisplayManager);
    status = displayFactory->CreateDisplayManager(0, &g_amdDisplayManager);
    if (status != 0) {
        Warn("Error creating AMD display manager: %1%", status);
        return false;
    }
    return true;
}

void ListAmdDisplays(std::vector<AmdDisplayInfo*>& list, uint32_t kind) {
    if (!g_amdDisplayManager) {
        return;
    }
    AmdDisplayList* displays = nullptr;
    const int32_t status = g_amdDisplayManager->EnumerateDisplays(kind, &displays);
    if (status != 0) {
        Warn("Error creating AMD display manager: %1%", status);
        return;
    }
    if (!displays) {
        return;
    }
    // The walk ends at the first null entry that Next gives, so a list of n displays appends n
    // entries.
    for (;;) {
        AmdDisplayInfo* entry = nullptr;
        displays->Next(&entry);
        if (!entry) {
            break;
        }
        list.push_back(entry); // the list keeps the reference Next gave
    }
    displays->Release();
}

void ReleaseAmdDisplays(std::vector<AmdDisplayInfo*>& list) {
    for (AmdDisplayInfo* entry : list) {
        entry->Release();
    }
    list.clear();
}

int FindAmdHeadsetDisplay(AmdDisplayInfo** entry) {
    std::vector<AmdDisplayInfo*> displays;
    for (uint32_t kind : kAmdDisplayListKinds) {
        ListAmdDisplays(displays, kind);
    }
    // Stays DISPLAY_NOT_FOUND when nothing is listed, for example when no display manager was
    // made.
    int result = DISPLAY_NOT_FOUND;
    for (AmdDisplayInfo* display : displays) {
        // A missing name becomes empty, which never holds "KES", so that display is logged and
        // passed over.
        const std::wstring name = display->GetName() ? display->GetName() : L"";
        if (name.find(L"KES") == std::wstring::npos) {
            Log(LogLevel::Debug, ToUtf8(name), 0);
            continue;
        }
        Log(LogLevel::Debug, ToUtf8(name) + " <-- [[ This one ]]", 0);
        if (entry) {
            // This extra reference keeps the entry alive through ReleaseAmdDisplays below, which
            // drops only the list's own reference.
            display->AddRef();
            *entry = display;
        }
        // The first match ends the search: with two "KES" displays, only the earlier one in list
        // order is judged.
        result = display->IsDirectModeEnabled() != 0 ? BACKEND_OK : DIRECT_MODE_DISABLED;
        break;
    }
    ReleaseAmdDisplays(displays);
    return result;
}

} // namespace Kest
