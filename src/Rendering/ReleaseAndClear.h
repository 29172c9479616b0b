// Releasing a COM object the backend holds by a plain pointer, and forgetting it, so that nothing is released
// twice.
#pragma once

namespace Kest {

template <typename Interface>
void ReleaseAndClear(Interface*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace Kest
