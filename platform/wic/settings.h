// Layer-internal: the switches that shape the imaging component for tests, read at each use.
#pragma once

#include <cstdint>

namespace kest::wic {

// KEST_SIM_WIC_TEST_CODEC=1: the raw test container is recognised (test_container.cpp).
bool TestCodecEnabled();
// KEST_SIM_WIC_FACTORY=1: the version-2 factory class is not registered, as on a system without it.
bool Factory2Refused();
// Frames with more pixels than this are refused when their header is read: 2^28, or KEST_SIM_WIC_MAX_PIXELS
// when that is lower.
uint64_t MaxFramePixels();

} // namespace kest::wic
