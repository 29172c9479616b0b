// The keyed mutex of a named shared texture, kept in words of its shared memory that any process mapping it
// can write. Its state changes only by compare-and-swap on the holder word, and every wait is bounded, so a
// word holding anything a well-behaved process would never write reads as "held by someone else": the
// acquisition times out, it never hangs. A holder whose process is gone has abandoned the mutex, and the next
// acquisition takes it whatever the key, as a Windows mutex of a dead owner.
#pragma once

#include <cstdint>

#include "d3d11.h"

namespace kest::d3d11 {

class SharedMemory;
struct SharedTextureHeader;

// Lost: the memory was cut short under the mapping (before or during the wait); nothing is taken.
enum class KeyedTake { Acquired, Abandoned, TimedOut, Lost };

// Waits at most `milliseconds` (INFINITE: without limit) for the mutex to be free under `key`, and takes it
// for this process.
KeyedTake AcquireSharedKey(SharedMemory& memory, uint64_t key, DWORD milliseconds);
// Frees the mutex for `key` and wakes the waiters of every process. The caller holds it.
void ReleaseSharedKey(SharedTextureHeader& header, uint64_t key);
// Gives the mutex back unchanged after an acquisition that turned out to be of no use.
void ReturnSharedKey(SharedTextureHeader& header);

} // namespace kest::d3d11
