// The SIGBUS guard over mappings of shared-memory objects that a peer can truncate. The table is fixed and
// read by the signal handler without locks: a slot is published by storing its length last and withdrawn by
// clearing its length first, so the handler never sees a range that is not (or no longer) a guarded mapping.
// Only a fault the kernel reports (si_code > 0) is the guard's: a SIGBUS that a process sent or queued names
// whatever address it likes, and goes where it would have gone without the guard.
#include <signal.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "kest_platform/shared_objects.h"

namespace kest::platform {
namespace {

struct GuardSlot {
    std::atomic<uintptr_t> base{0};
    std::atomic<size_t> length{0};
    std::atomic<bool> broken{false};
};

// Each client holds six mappings; the table leaves room for many times the clients the compositor serves.
constexpr size_t kSlots = 2048;

std::array<GuardSlot, kSlots>& Slots() {
    static auto* slots = new std::array<GuardSlot, kSlots>; // outlives static destructors that may unmap
    return *slots;
}

std::mutex& TableMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

struct sigaction previousAction {};

// How many mappings ever broke: while none has, asking about one costs a single load, not a walk of the
// table.
std::atomic<uint32_t> everBroken{0};

GuardSlot* SlotOf(uintptr_t address) {
    for (GuardSlot& slot : Slots()) {
        const size_t length = slot.length.load(std::memory_order_acquire);
        const uintptr_t base = slot.base.load(std::memory_order_relaxed);
        if (length != 0 && address >= base && address - base < length) {
            return &slot;
        }
    }
    return nullptr;
}

// Whatever would have happened without the guard.
void PassOn(int number, siginfo_t* info, void* context) {
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(number, info, context);
        return;
    }
    if (previousAction.sa_handler == SIG_IGN) {
        if (info->si_code <= 0) {
            return; // a sent signal is ignored; a fault cannot be, and ends the process below
        }
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != nullptr) {
        previousAction.sa_handler(number);
        return;
    }
    // The default action. A fault is repeated as the handler returns; a sent signal is sent again, and
    // arrives once the handler is done, now that SIGBUS is blocked.
    signal(SIGBUS, SIG_DFL);
    if (info->si_code <= 0) {
        raise(SIGBUS);
    }
}

void OnBusError(int number, siginfo_t* info, void* context) {
    GuardSlot* slot = info->si_code > 0 ? SlotOf(reinterpret_cast<uintptr_t>(info->si_addr)) : nullptr;
    if (slot != nullptr) {
        const size_t length = slot->length.load(std::memory_order_acquire);
        void* base = reinterpret_cast<void*>(slot->base.load(std::memory_order_relaxed));
        // Zero pages in place of the cut-short object: the faulting access is repeated and reads zeros.
        if (mmap(base, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot->broken.store(true, std::memory_order_release);
            everBroken.fetch_add(1, std::memory_order_release);
            return;
        }
    }
    PassOn(number, info, context);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

} // namespace

bool GuardSharedMapping(void* base, size_t length) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    if (base == nullptr || length == 0) {
        return false;
    }
    std::lock_guard lock(TableMutex());
    for (GuardSlot& slot : Slots()) {
        if (slot.length.load(std::memory_order_relaxed) == 0) {
            slot.broken.store(false, std::memory_order_relaxed);
            slot.base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_relaxed);
            slot.length.store(length, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void UnguardSharedMapping(void* base) {
    std::lock_guard lock(TableMutex());
    for (GuardSlot& slot : Slots()) {
        if (slot.length.load(std::memory_order_relaxed) != 0 &&
            slot.base.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(base)) {
            slot.length.store(0, std::memory_order_release);
            return;
        }
    }
}

bool SharedMappingBroken(const void* base) {
    if (everBroken.load(std::memory_order_acquire) == 0) {
        return false;
    }
    for (GuardSlot& slot : Slots()) {
        if (slot.length.load(std::memory_order_acquire) != 0 &&
            slot.base.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(base)) {
            return slot.broken.load(std::memory_order_acquire);
        }
    }
    return false;
}

} // namespace kest::platform
