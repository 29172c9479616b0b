// The simulated LiquidVR library: displays from KEST_SIM_LVR_DISPLAYS, reached through ALVRInit and
// ALVRDisplayInit and the interfaces of the backend's own header. A display opened for a device becomes a
// SimDisplay: its surfaces, presents, vertical blanks, window and trace.
//
// Threads: the library's state is guarded by one lock, never held while a listener, a display's clock or a
// caller's object is called. The display clocks' vertical blanks set the armed vsync event under a lock of
// the display's own. The state lives on the heap and is never freed, so that objects released after the
// library's own static destructors (at process exit) still find it.
#include "lvr_settings.h"
#include "sim_display.h"
#include "sim_trace.h"

#include <Rendering/LiquidVrInterface.h>
#include <kest_platform/sim_direct_mode.h>
#include <kest_platform/sim_liquidvr.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <d3d11.h>
#include <windows.h>

// Gives the entry points C linkage and default visibility, so they can be looked up by their plain
// names in the shared library.
#define KEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Kest;

namespace kest::sim {

namespace {

// Statuses of the library's own.
constexpr int32_t kBadArgument = -1;
// Failures are negative and 0 means success. Operation treats any nonzero override status as the
// operation's answer.
constexpr int32_t kUnknownDisplay = -2;
constexpr int32_t kWrongState = -3;
constexpr int32_t kDirect3DRefused = -4;
constexpr int32_t kTimedOut = -5;
constexpr int32_t kMalformedSettings = -6;

// Per-display state, built once per configured display. It is shared through shared_ptr by the
// library's list and by the Display, Surface, DisplayInfo and Fence objects that refer to it. The
// vblank listener holds only a weak reference.
struct DisplayState {
    DisplayState(const LvrDisplaySetting& setting, size_t index, SimTrace& trace)
        : setting(setting), directMode(setting.directMode), sim(setting.name, std::to_string(index), trace),
          label(std::to_string(index)) {}

    const LvrDisplaySetting setting;
    // Starts from the setting and is changed only by DisplayManager's Switch. `opened` is set by
    // OpenDevice and cleared by Close, by LastObjectGone and by OpenDevice's failure path.
    bool directMode;     // under the library's lock
    bool opened = false; // under the library's lock: a device drives it
    SimDisplay sim;
    const std::string label;

    // A lock separate from the library's, so the vblank listener can arm or fire the event without
    // taking the library lock.
    std::mutex armLock;
    HANDLE armed = nullptr; // the event the next vertical blank sets
};

struct Library {
    std::mutex lock;
    bool configured = false;
    std::optional<LvrSettings> settings;
    std::string settingsError;
    SimTrace trace;
    std::vector<std::shared_ptr<DisplayState>> displays;
    std::set<ALVRDisplayNotification*> listeners;
    // The number of Counted objects alive. It drops to zero when the last one is destroyed, which
    // runs LastObjectGone, and StateAtUnload frees the state only at zero.
    std::atomic<int32_t> live{0};
};

// Returns a reference to the pointer so StateAtUnload can null it after deleting. The
// function-local static is created on first use, whatever the order of static initialisation.
Library*& LibraryPointer() {
    static Library* library = new Library();
    return library;
}

Library& Lib() {
    return *LibraryPointer();
}

// When the library unloads with no object left, its state goes with it. At process exit an object may still
// be alive, to be released after this: its state stays.
struct StateAtUnload {
    ~StateAtUnload() {
        Library*& library = LibraryPointer();
        if (library != nullptr && library->live == 0) {
            delete library;
            library = nullptr;
        }
    }
} g_stateAtUnload;

// Reads the variables when nothing did yet. Under the lock.
void ConfigureLocked(Library& lib) {
    // `configured` is set before reading, so malformed variables are read and reported only once.
    // Every later Override then answers kMalformedSettings until KestSimReset rereads them.
    if (lib.configured) {
        return;
    }
    lib.configured = true;
    lib.settings = ReadLvrSettings(lib.settingsError);
    // The old list is cleared first so a reset rebuilds instead of appending. If the settings
    // fail, the list stays empty, and DisplayById and EnumerateDisplays find nothing.
    lib.displays.clear();
    if (!lib.settings) {
        std::fprintf(stderr, "simulated LiquidVR: %s\n", lib.settingsError.c_str());
        return;
    }
    lib.trace.Open(lib.settings->tracePath);
    for (size_t i = 0; i < lib.settings->displays.size(); ++i) {
        // The display at position i gets the label "i". Its id, as DisplayById counts, is i + 1.
        lib.displays.push_back(std::make_shared<DisplayState>(lib.settings->displays[i], i, lib.trace));
    }
}

// The status an operation answers in place of its work (0: do the work), traced either way.
int32_t Override(const char* operation) {
    // Every traced operation passes through here, so the first call of any operation is what reads
    // the settings.
    Library& lib = Lib();
    std::lock_guard guard(lib.lock);
    ConfigureLocked(lib);
    if (!lib.settings) {
        return kMalformedSettings;
    }
    const auto found = lib.settings->overrides.find(operation);
    // A missing override, or one whose status is 0, means the work runs.
    return found == lib.settings->overrides.end() ? 0 : found->second.status;
}

int32_t Traced(const char* operation, int32_t status) {
    // Writes lines such as "call Present -3". The trace is written without the library lock.
    Lib().trace.Line(std::string("call ") + operation + " " + std::to_string(status));
    return status;
}

// Runs `work` unless the settings make the operation fail; traces the status.
template <typename Work>
int32_t Operation(const char* operation, Work work) {
    const int32_t forced = Override(operation);
    // With a nonzero forced status, `work` is never run. A forced failure of Present, for example,
    // shows nothing on the display.
    return Traced(operation, forced != 0 ? forced : work());
}

// Every display lets go of its device, thread and window, and forgets its armed event.
void ReleaseDisplays(const std::vector<std::shared_ptr<DisplayState>>& displays) {
    // Callers copy the list under the library lock and pass the copy here, so sim.Release runs
    // without that lock held.
    for (const std::shared_ptr<DisplayState>& display : displays) {
        display->sim.Release();
        std::lock_guard guard(display->armLock);
        display->armed = nullptr;
    }
}

// Runs when the last Counted object is destroyed. Under the lock it marks every display unopened
// and drops all listeners. The displays' devices and clocks are released only after the lock is
// let go.
void LastObjectGone() {
    Library& lib = Lib();
    std::vector<std::shared_ptr<DisplayState>> displays;
    {
        std::lock_guard guard(lib.lock);
        displays = lib.displays;
        for (const std::shared_ptr<DisplayState>& display : displays) {
            display->opened = false;
        }
        lib.listeners.clear();
    }
    ReleaseDisplays(displays);
}

// Every registered listener hears of a change of topology once, outside the library's lock.
void NotifyTopologyChanged() {
    // The listener set is copied under the lock so the callbacks run with no lock held. Calling
    // the library back from OnTopologyChanged would otherwise block on its non-recursive mutex.
    std::set<ALVRDisplayNotification*> listeners;
    {
        std::lock_guard guard(Lib().lock);
        listeners = Lib().listeners;
    }
    for (ALVRDisplayNotification* listener : listeners) {
        listener->OnTopologyChanged(nullptr);
    }
}

// The base of every reference-counted object the library hands out. An object starts with one
// reference for its creator, counts itself in Lib().live, and deletes itself when its references
// reach zero.
template <typename Interface>
class Counted : public Interface {
public:
    Counted() { ++Lib().live; }
    virtual ~Counted() {
        if (--Lib().live == 0) {
            LastObjectGone();
        }
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // Only IUnknown is answered. Asking for the object's own interface gets E_NOINTERFACE with
        // *object nulled.
        if (id != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Returns the count left after the decrement. The local `left` stays valid after `delete
    // this`.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

// Converts in two passes: the first call measures the number of UTF-16 units and the second fills
// them. A conversion that fails measures 0 and gives an empty string.
std::wstring Utf16Units(const std::string& utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring units(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), units.data(), length);
    return units;
}

// `presentedOn_` names the display whose vsync a Wait must see. It is null for a new fence and
// after Signal, and in those cases Wait returns 0 at once.
class Fence final : public Counted<AmdFence> {
public:
    // Signalled once the display has shown what was presented with it.
    void PresentedOn(std::shared_ptr<DisplayState> display) {
        std::lock_guard guard(lock_);
        presentedOn_ = std::move(display);
    }
    void Signal() {
        std::lock_guard guard(lock_);
        presentedOn_.reset();
    }

    int32_t Wait(uint32_t milliseconds) override {
        return Operation("Wait", [&] {
            std::shared_ptr<DisplayState> display;
            {
                std::lock_guard guard(lock_);
                // The display is copied out so the possibly long wait below does not hold lock_,
                // leaving Signal and PresentedOn free to run meanwhile.
                display = presentedOn_;
            }
            if (!display) {
                return 0;
            }
            HANDLE shown = display->sim.VsyncHandle();
            // kWrongState is returned when the display gives no vsync handle.
            if (shown == nullptr) {
                return kWrongState;
            }
            // Any result other than WAIT_OBJECT_0, WAIT_FAILED included, is reported as kTimedOut.
            return WaitForSingleObject(shown, milliseconds) == WAIT_OBJECT_0 ? 0 : kTimedOut;
        });
    }

private:
    std::mutex lock_;
    std::shared_ptr<DisplayState> presentedOn_;
};

class Device final : public Counted<AmdDevice> {
public:
    // Keeps a reference on the Direct3D device for as long as this object lives, giving it back in
    // the destructor.
    explicit Device(ID3D11Device* device) : device_(device) { device_->AddRef(); }
    ~Device() override { device_->Release(); }

    ID3D11Device* D3DDevice() const { return device_; }

    int32_t CreateFence(AmdFence** fence) override {
        return Operation("CreateFence", [&] {
            if (fence == nullptr) {
                return kBadArgument;
            }
            *fence = new Fence();
            return 0;
        });
    }
    int32_t SubmitFence(uint32_t, AmdFence* fence) override {
        return Operation("SubmitFence", [&] {
            if (fence == nullptr) {
                return kBadArgument;
            }
            // The simulated device's work is done when it is submitted.
            static_cast<Fence*>(fence)->Signal();
            return 0;
        });
    }

private:
    ID3D11Device* device_;
};

class Surface final : public Counted<AmdDisplaySurface> {
public:
    Surface(std::shared_ptr<DisplayState> display, ID3D11Device* device, uint32_t id, HANDLE shared)
        : display_(std::move(display)), device_(device), id_(id), shared_(shared) {
        device_->AddRef();
    }
    ~Surface() override { device_->Release(); }

    const std::shared_ptr<DisplayState>& Display() const { return display_; }
    uint32_t Id() const { return id_; }

    int32_t GetD3D11Resource(uint32_t kind, IUnknown** resource) override {
        return Operation("GetD3D11Resource", [&] {
            if (kind != 1 || resource == nullptr) {
                return kBadArgument;
            }
            ID3D11Texture2D* texture = nullptr;
            // Opens the shared handle on each call, so every successful call hands the caller a
            // texture reference of its own to release.
            if (FAILED(device_->OpenSharedResource(shared_, IID_ID3D11Texture2D,
                                                   reinterpret_cast<void**>(&texture)))) {
                return kDirect3DRefused;
            }
            *resource = texture;
            return 0;
        });
    }

private:
    std::shared_ptr<DisplayState> display_;
    ID3D11Device* device_;
    uint32_t id_;
    HANDLE shared_;
};

class Display final : public Counted<AmdDisplay> {
public:
    explicit Display(std::shared_ptr<DisplayState> state) : state_(std::move(state)) {}
    ~Display() override { Close(); }

    int32_t OpenDevice(AmdDevice* device, uint32_t* flags) override {
        return Operation("OpenDevice", [&] {
            if (device == nullptr || flags == nullptr) {
                return kBadArgument;
            }
            {
                Library& lib = Lib();
                std::lock_guard guard(lib.lock);
                // Refused when direct mode is off, when another Display object already drives this
                // display, or when this object already has a device. The `opened` flag is set
                // under the lock before Acquire, so two Display objects cannot both get past this
                // check.
                if (!state_->directMode || state_->opened || device_ != nullptr) {
                    return kWrongState;
                }
                state_->opened = true;
            }
            ID3D11Device* d3d = static_cast<Device*>(device)->D3DDevice();
            // Acquire runs outside the library lock. On failure `opened` is reset so the display
            // can be opened again.
            if (!state_->sim.Acquire(d3d, state_->setting.width, state_->setting.height, VblankHz())) {
                std::lock_guard guard(Lib().lock);
                state_->opened = false;
                return kDirect3DRefused;
            }
            // The listener is stored inside state_->sim, which belongs to the DisplayState.
            // Capturing a shared_ptr would make the state own itself and never be freed.
            std::weak_ptr<DisplayState> weak = state_;
            state_->sim.SetVblankListener([weak] {
                if (std::shared_ptr<DisplayState> display = weak.lock()) {
                    std::lock_guard guard(display->armLock);
                    // The armed event is one-shot: the next vblank sets it and clears `armed`, so
                    // each SetVsyncEvent yields at most one signal.
                    if (display->armed != nullptr) {
                        SetEvent(display->armed);
                        display->armed = nullptr;
                        Lib().trace.Line("signal " + display->label);
                    }
                }
            });
            // A display whose X server went away has left the topology.
            state_->sim.SetLossListener(NotifyTopologyChanged);
            // The device reference taken here is given back in Close. The CreateSurface and
            // Present checks use device_ to tell whether this display is open.
            device->AddRef();
            device_ = device;
            return 0;
        });
    }
    void CloseDevice() override {
        // Never overridden. It is always traced as 0 and closes whether or not a device is open.
        Traced("CloseDevice", 0);
        Close();
    }
    int32_t GetDisplayMode(AmdDisplayMode* mode) override {
        return Operation("GetDisplayMode", [&] {
            if (mode == nullptr) {
                return kBadArgument;
            }
            // Zeroed first, so every field other than width and height reads 0.
            std::memset(mode, 0, sizeof *mode);
            mode->width = state_->setting.width;
            mode->height = state_->setting.height;
            return 0;
        });
    }
    int32_t CreateSurface(const AmdSurfaceDescription* description, AmdDisplaySurface** surface) override {
        return Operation("CreateSurface", [&] {
            if (description == nullptr || surface == nullptr ||
                description->format != DXGI_FORMAT_R8G8B8A8_UNORM) {
                return kBadArgument;
            }
            if (device_ == nullptr) {
                return kWrongState;
            }
            uint32_t id = 0;
            HANDLE shared = nullptr;
            if (FAILED(state_->sim.CreateSurface(DXGI_FORMAT_R8G8B8A8_UNORM, id, shared))) {
                return kDirect3DRefused;
            }
            *surface = new Surface(state_, static_cast<Device*>(device_)->D3DDevice(), id, shared);
            return 0;
        });
    }
    void PrepareForClose(uint32_t) override { Traced("PrepareForClose", 0); }
    int32_t Present(AmdDisplaySurface* surface, uint32_t, AmdFence* presentFence) override {
        return Operation("Present", [&] {
            // Ownership is decided by comparing the shared DisplayState pointers. A surface made
            // by another Display object for the same display is therefore accepted.
            if (surface == nullptr || static_cast<Surface*>(surface)->Display() != state_) {
                return kBadArgument;
            }
            if (device_ == nullptr) {
                return kWrongState;
            }
            if (FAILED(state_->sim.Present(static_cast<Surface*>(surface)->Id(), true))) {
                return kDirect3DRefused;
            }
            if (presentFence != nullptr) {
                // Ties the fence to this display, so its Wait waits on this display's vsync handle
                // until the fence is signalled.
                static_cast<Fence*>(presentFence)->PresentedOn(state_);
            }
            return 0;
        });
    }
    int32_t SetVsyncEvent(HANDLE event, uint32_t, uint32_t) override {
        return Operation("SetVsyncEvent", [&] {
            std::lock_guard guard(state_->armLock);
            // Replaces any event still armed, which then is never set. A null event disarms. A
            // device is not required.
            state_->armed = event;
            return 0;
        });
    }

private:
    static uint32_t VblankHz() {
        std::lock_guard guard(Lib().lock);
        // 0 when the settings failed to parse. Read under the library lock because KestSimReset
        // can replace the settings.
        return Lib().settings ? Lib().settings->vblankHz : 0;
    }

    // Does nothing when no device is open. Otherwise it releases the display first, then disarms,
    // then clears `opened`, and gives back the device reference last. device_ is cleared before
    // Release, which may delete the device and, if it was the last object, run LastObjectGone.
    void Close() {
        if (device_ == nullptr) {
            return;
        }
        state_->sim.Release();
        {
            std::lock_guard guard(state_->armLock);
            state_->armed = nullptr;
        }
        {
            std::lock_guard guard(Lib().lock);
            state_->opened = false;
        }
        AmdDevice* device = device_;
        device_ = nullptr;
        device->Release();
    }

    std::shared_ptr<DisplayState> state_;
    AmdDevice* device_ = nullptr;
};

class DisplayInfo final : public Counted<AmdDisplayInfo> {
public:
    DisplayInfo(std::shared_ptr<DisplayState> state, uintptr_t id)
        : state_(std::move(state)), id_(id), name_(Utf16Units(state_->setting.name)) {}

    uintptr_t GetId() override { return id_; }
    const WCHAR* GetName() override { return name_.c_str(); }
    int32_t IsDirectModeEnabled() override {
        // Read under the library lock because DisplayManager's Switch changes directMode.
        std::lock_guard guard(Lib().lock);
        return state_->directMode ? 1 : 0;
    }
    uint16_t GetDisplayCode1() override { return state_->setting.code1; }
    uint16_t GetDisplayCode2() override { return state_->setting.code2; }

private:
    std::shared_ptr<DisplayState> state_;
    uintptr_t id_;
    std::wstring name_;
};

// A snapshot taken by EnumerateDisplays. Each Next hands out a new DisplayInfo, which the caller
// releases. Once the entries are used up, Next writes null on that call and on every later one.
class DisplayList final : public Counted<AmdDisplayList> {
public:
    void Add(std::shared_ptr<DisplayState> state, uintptr_t id) {
        entries_.push_back({std::move(state), id});
    }

    void Next(AmdDisplayInfo** entry) override {
        if (entry == nullptr) {
            return;
        }
        if (next_ >= entries_.size()) {
            *entry = nullptr;
            return;
        }
        *entry = new DisplayInfo(entries_[next_].first, entries_[next_].second);
        ++next_;
    }

private:
    std::vector<std::pair<std::shared_ptr<DisplayState>, uintptr_t>> entries_;
    size_t next_ = 0;
};

// Display ids count from 1 in configuration order.
std::shared_ptr<DisplayState> DisplayById(uintptr_t id) {
    Library& lib = Lib();
    std::lock_guard guard(lib.lock);
    // Id 0, or an id past the end, gives null. With two displays, id 2 is displays[1].
    return id >= 1 && id <= lib.displays.size() ? lib.displays[id - 1] : nullptr;
}

class DisplayManager final : public Counted<AmdDisplayManager> {
public:
    int32_t RegisterNotification(ALVRDisplayNotification* listener) override {
        return Operation("RegisterNotification", [&] {
            if (listener == nullptr) {
                return kBadArgument;
            }
            std::lock_guard guard(Lib().lock);
            // A set, so registering the same listener twice still notifies it once. Listeners are
            // removed only by LastObjectGone and KestSimReset.
            Lib().listeners.insert(listener);
            return 0;
        });
    }
    int32_t EnumerateDisplays(uint32_t kind, AmdDisplayList** list) override {
        return Operation("EnumerateDisplays", [&] {
            if (list == nullptr || kind > 2) {
                return kBadArgument;
            }
            auto* displays = new DisplayList();
            {
                std::lock_guard guard(Lib().lock);
                for (size_t i = 0; i < Lib().displays.size(); ++i) {
                    // Ids stay configuration positions after filtering. With kinds 2, 1, 2,
                    // enumerating kind 2 gives ids 1 and 3.
                    if (Lib().displays[i]->setting.kind == kind) {
                        displays->Add(Lib().displays[i], i + 1);
                    }
                }
            }
            *list = displays;
            return 0;
        });
    }
    int32_t OpenDisplay(uintptr_t id, AmdDisplay** display) override {
        return Operation("OpenDisplay", [&] {
            if (display == nullptr) {
                return kBadArgument;
            }
            std::shared_ptr<DisplayState> state = DisplayById(id);
            if (!state) {
                return kUnknownDisplay;
            }
            *display = new Display(std::move(state));
            return 0;
        });
    }
    int32_t EnableDirectMode(uint16_t code1, uint16_t code2, uint16_t code2Again) override {
        return Operation("EnableDirectMode", [&] { return Switch(code1, code2, code2Again, true); });
    }
    int32_t DisableDirectMode(uint16_t code1, uint16_t code2, uint16_t code2Again) override {
        return Operation("DisableDirectMode", [&] { return Switch(code1, code2, code2Again, false); });
    }

private:
    // A switch of direct mode is a change of topology: every listener hears of it once.
    static int32_t Switch(uint16_t code1, uint16_t code2, uint16_t code2Again, bool on) {
        // The second code must arrive twice and match, or nothing changes.
        if (code2 != code2Again) {
            return kBadArgument;
        }
        {
            std::lock_guard guard(Lib().lock);
            DisplayState* target = nullptr;
            for (const std::shared_ptr<DisplayState>& display : Lib().displays) {
                // The first display with both codes is the target. Later displays with the same
                // codes are never switched.
                if (display->setting.code1 == code1 && display->setting.code2 == code2) {
                    target = display.get();
                    break;
                }
            }
            if (target == nullptr) {
                return kUnknownDisplay;
            }
            // Turning direct mode off on an open display is refused. Turning it on is always
            // allowed, even when it is already on.
            if (target->opened && !on) {
                return kWrongState;
            }
            target->directMode = on;
        }
        // Every successful switch notifies, including one that leaves directMode as it was.
        NotifyTopologyChanged();
        return 0;
    }
};

// Not Counted, so this factory and DisplayManager's creator do not add to the live count.
class DisplayFactory final : public AmdDisplayFactory {
public:
    int32_t CreateDisplayManager(uint32_t, AmdDisplayManager** manager) override {
        return Operation("CreateDisplayManager", [&] {
            if (manager == nullptr) {
                return kBadArgument;
            }
            *manager = new DisplayManager();
            return 0;
        });
    }
};

class Factory final : public AmdFactory {
public:
    int32_t Reserved() override { return 0; }
    int32_t CreateDevice(ID3D11Device* device, uint32_t, AmdDevice** amdDevice) override {
        return Operation("CreateDevice", [&] {
            if (device == nullptr || amdDevice == nullptr) {
                return kBadArgument;
            }
            *amdDevice = new Device(device);
            return 0;
        });
    }
};

// The factories are not reference counted and hold nothing: one of each for the library's life.
Factory g_factory;
DisplayFactory g_displayFactory;

template <typename Interface>
int32_t HandOut(const char* operation, uint64_t version, Interface* object, void** out) {
    return Operation(operation, [&] {
        // The version must equal kLiquidVrVersion exactly. The caller receives the static factory
        // with no reference added.
        if (out == nullptr || version != kLiquidVrVersion) {
            return kBadArgument;
        }
        *out = object;
        return 0;
    });
}

} // namespace

} // namespace kest::sim

using namespace kest::sim;

#ifndef KEST_SIM_LVR_NO_INIT
KEST_EXPORT int32_t ALVRInit(uint64_t version, void** factory) {
    return HandOut<AmdFactory>("ALVRInit", version, &g_factory, factory);
}
#endif

#ifndef KEST_SIM_LVR_NO_DISPLAY_INIT
KEST_EXPORT int32_t ALVRDisplayInit(uint64_t version, void** displayFactory) {
    return HandOut<AmdDisplayFactory>("ALVRDisplayInit", version, &g_displayFactory, displayFactory);
}
#endif

// Releases every display outside the lock, then under it closes the trace, drops the listeners and
// rereads the settings into new DisplayState objects. Objects already handed out keep their old
// states through their shared_ptrs. The live count is not changed.
KEST_EXPORT void KestSimReset() {
    Library& lib = Lib();
    std::vector<std::shared_ptr<DisplayState>> displays;
    {
        std::lock_guard guard(lib.lock);
        displays = lib.displays;
    }
    ReleaseDisplays(displays);
    std::lock_guard guard(lib.lock);
    lib.trace.Close();
    lib.listeners.clear();
    lib.configured = false;
    ConfigureLocked(lib);
}

// Advances each display's clock once, outside the library lock. The vblank listener set in
// OpenDevice may fire an armed event during this.
KEST_EXPORT void KestSimTickVblank() {
    std::vector<std::shared_ptr<DisplayState>> displays;
    {
        std::lock_guard guard(Lib().lock);
        displays = Lib().displays;
    }
    for (const std::shared_ptr<DisplayState>& display : displays) {
        display->sim.Tick();
    }
}

KEST_EXPORT size_t KestSimReadShownImage(uint32_t index, uint8_t* rgba, size_t capacity, uint32_t* width,
                                         uint32_t* height) {
    // The index counts from 0, so it maps to id index + 1. An unknown index returns 0 and leaves
    // *width and *height untouched.
    std::shared_ptr<DisplayState> display = DisplayById(uintptr_t(index) + 1);
    if (!display) {
        return 0;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    const std::vector<uint8_t> image = display->sim.ShownImage(w, h);
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    // The image is copied only when it fits. The size is returned either way, so a call with null
    // `rgba` tells the caller how large a buffer to make.
    if (!image.empty() && rgba != nullptr && capacity >= image.size()) {
        std::memcpy(rgba, image.data(), image.size());
    }
    return image.size();
}

KEST_EXPORT int32_t KestSimLvrLiveObjects() {
    // Counts only Counted objects still alive. The two static factories are not included.
    return Lib().live.load();
}

// Checks that each test hook matches the function-pointer type declared for it in
// kest_platform/sim_liquidvr.h.
static_assert(std::is_same_v<decltype(&KestSimReset), KestSimResetFunction>);
static_assert(std::is_same_v<decltype(&KestSimTickVblank), KestSimTickVblankFunction>);
static_assert(std::is_same_v<decltype(&KestSimReadShownImage), KestSimReadShownImageFunction>);
static_assert(std::is_same_v<decltype(&KestSimLvrLiveObjects), KestSimLvrLiveObjectsFunction>);
