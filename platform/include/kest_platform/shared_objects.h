// Layer-internal: POSIX shared-memory objects that hold up against the peer that maps them.
//
// On Windows the kernel keeps a named section's size and lifetime; here a peer that maps an object read-write
// can truncate it (an access past the new end raises SIGBUS), and an object outlives a creator that was
// killed. This seam gives the file mappings and the shared textures what the kernel would:
//   - an object is made without a name, sized and given its first contents, and named only then: no opener
//     ever sees it half made, and naming it is exclusive;
//   - every name is one entry of /dev/shm, looked up under a descriptor of the folder taken once: a link or
//     a mount point at the name is refused before anything behind it is asked, so a peer's file system that
//     never answers holds no one up;
//   - objects made here carry a stamp of their creator (process id, PID namespace and start time) in an
//     extended attribute, and a name held by a stamped object whose creator is gone (the system says there
//     is no such process, or one that started at another time) is reclaimed, once per process for every such
//     name and whenever naming meets one; objects of a live creator, of a creator this process cannot see,
//     and objects without a stamp, are never touched;
//   - a name is unlinked only while it still refers to the object that was created;
//   - a guarded mapping survives its object being truncated: the kernel's SIGBUS for an access there puts
//     zero pages over the whole mapping and marks it broken, and the access goes on. Any other SIGBUS (a
//     fault elsewhere, or one sent by a process) goes where it would have gone without the guard.
//
// The guard's limit: it acts on the thread that faults, so a thread that blocks SIGBUS is not covered.
// Mesa's rasteriser (lavapipe) runs draws and dispatches on worker threads that block it: a draw that reads
// or writes a shared texture whose object was cut short ends the process. Copies and clears run on the
// submitting thread and are covered; a process that only copies out of textures other processes can cut
// short (the compositor) is safe, one that draws from or into them is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kest::platform {

// Makes an object of `bytes` zero bytes with mode 0600, stamped with its creator, that no name refers to
// yet: a descriptor (read-write, close-on-exec), or -1 with errno set.
int CreateUnnamedSharedObject(uint64_t bytes);

// Names the unnamed object behind `fd` `posixName` ("/" and one entry), first reclaiming what gone creators
// left behind (once per process). 0, or -1 with errno set: EEXIST when the name is held by a live creator's
// object or by anything that is not ours (a link, a FIFO, a directory or mount point).
int NameSharedObject(int fd, const std::string& posixName);

// Opens an existing object without following links, crossing mounts or blocking; anything but a regular file
// is refused (ENOENT for a name that does not exist, EINVAL for a file of another kind, ELOOP or EXDEV for
// a link or mount point).
int OpenSharedObject(const std::string& posixName, bool write);

// Unlinks `posixName` while it still names the object behind `fd` (same device and inode); a name that
// refers to anything else (gone, replaced, a link or a mount point) is left as it is. Takes no descriptor,
// so it works while the process has none left.
void UnlinkSharedObjectIfSame(const std::string& posixName, int fd);

// Puts [base, base + length) under the SIGBUS guard; false when the guard's table is full (the mapping
// then stays unguarded, as any other memory).
bool GuardSharedMapping(void* base, size_t length);
// Before the mapping goes: the range is no longer guarded.
void UnguardSharedMapping(void* base);
// True once an access met the object cut short under the guarded mapping that starts at `base`.
bool SharedMappingBroken(const void* base);

} // namespace kest::platform
