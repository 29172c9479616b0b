// Releasing a COM pointer that may be null, and forgetting it.
#pragma once

namespace Kest {

template <class T>
void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace Kest
