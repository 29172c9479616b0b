// Critical sections: a recursive mutex behind the record, as a thread may enter its own section again.
#include <mutex>

#include "synchapi.h"

namespace {

std::recursive_mutex& LockOf(LPCRITICAL_SECTION section) {
    return *static_cast<std::recursive_mutex*>(section->lock);
}

} // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->lock = new std::recursive_mutex;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<std::recursive_mutex*>(section->lock);
    section->lock = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).lock();
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).unlock();
}
