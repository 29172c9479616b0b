/*
 * Decides whether a frame is fresh and steps the content opacity by dt towards 1 or 0, stopping at
 * the bound it approaches.
 */
#include "ContentFade.h"

#include <algorithm>
#include <limits>

namespace Kest {

bool FrameIsFresh(int64_t now, int64_t timestamp) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Rejects any pair for which now - timestamp would overflow int64, before the subtraction is
    // made.
    if ((timestamp < 0 && now > kMax + timestamp) || (timestamp > 0 && now < kMin + timestamp)) {
        return false;
    }
    const float age = static_cast<float>(now - timestamp) / 1e9f;
    return age <= 0.14285715f;
}

double StepContentFade(double fade, bool fresh, float dt) {
    if (fresh) {
        return fade < 1.0 ? std::min(1.0, fade + static_cast<double>(dt)) : fade;
    }
    return fade > 0.0 ? std::max(0.0, fade - static_cast<double>(dt)) : fade;
}

} // namespace Kest
