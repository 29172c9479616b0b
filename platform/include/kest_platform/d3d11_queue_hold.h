// Layer-internal, for tests: holds a device's queue at one point of its work, so that a test shows what waits
// for work queued behind that point, and what does not, without timing anything.
#pragma once

#include "../d3d11.h"

namespace kest::platform {

// Queues one-off work that does not finish until ReleaseQueue: the queue runs nothing taken after it until
// then. It counts among the one-off work in flight. False when it could not be queued (or one is held).
bool HoldQueue(ID3D11Device* device);
// Lets the held work finish. A device must not be released while it holds its queue.
void ReleaseQueue(ID3D11Device* device);

} // namespace kest::platform
