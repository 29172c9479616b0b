// Layer-internal: POSIX shared-memory objects that hold up against the peer that maps them.
//
// On Windows the kernel keeps a named section's size and lifetime; here a peer that maps an object read-write
// can truncate it (an access past the new end raises SIGBUS), and an object outlives a creator that was
// killed. This seam gives the file mappings and the shared textures what the kernel would:
//   - objects made here carry a stamp of their creator (process id and start time) in an extended attribute,
//     and a name held by a stamped object whose creator is gone is reclaimed, once per process for every such
//     name and whenever creation meets one; objects of a live creator, and objects without a stamp, are never
//     touched;
//   - a name is unlinked only while it still refers to the object that was created;
//   - a guarded mapping survives its object being truncated: the SIGBUS handler puts zero pages over the
//     whole mapping and marks it broken, and the access goes on; a SIGBUS anywhere else ends the process as
//     it would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kest::platform {

// Creates `posixName` exclusively with mode 0600, `bytes` zero bytes, stamped with its creator. A descriptor
// (read-write, close-on-exec), or -1 with errno set: EEXIST when the name is held by a live creator's object
// or by something that is not ours.
int CreateOwnedSharedObject(const std::string& posixName, uint64_t bytes);

// Opens an existing object without following links or blocking; anything but a regular file is refused
// (ENOENT for a name that does not exist, EINVAL for a file of another kind).
int OpenSharedObject(const std::string& posixName, bool write);

// Unlinks `posixName` while it still names the object behind `fd` (same device and inode).
void UnlinkSharedObjectIfSame(const std::string& posixName, int fd);

// Puts [base, base + length) under the SIGBUS guard; false when the guard's table is full (the mapping
// then stays unguarded, as any other memory).
bool GuardSharedMapping(void* base, size_t length);
// Before the mapping goes: the range is no longer guarded.
void UnguardSharedMapping(void* base);
// True once an access met the object cut short under the guarded mapping that starts at `base`.
bool SharedMappingBroken(const void* base);

} // namespace kest::platform
