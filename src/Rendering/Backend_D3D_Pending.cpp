// Operations whose objects and behaviour are not built yet: display discovery.
// Each answers neutrally: no display, empty objects, no state, nothing drawn.
#include "Backend_D3D.h"

namespace Kest {

int Backend_D3D::FindDisplay(std::string) {
    if (initialized) {
        return ALREADY_INITIALIZED;
    }
    return DISPLAY_NOT_FOUND;
}

} // namespace Kest
