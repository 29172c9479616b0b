"""A file system that never answers, mounted where a hostile client would put one: at a name of its own in the
shared-memory folder. Anything that looks past the mount point waits until the mount is aborted.

The mount is made as FUSE mounts are, with the kernel's own interface: /dev/fuse is opened and handed to mount(2),
and its descriptor is never read, so the file system's first request (its start-up handshake) is never answered.
Closing the descriptor aborts the connection: every waiter then gets an error. Mounting takes the privilege to
mount; tests skip where the process has not got it."""

import ctypes
import os

import pytest

MS_NOSUID, MS_NODEV = 2, 4
MNT_DETACH = 2

_libc = ctypes.CDLL(None, use_errno=True)


class NeverAnswering:
    def __init__(self, path):
        self.path = path
        self.device = None
        self.mounted = False
        try:
            self.device = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        except OSError as error:
            self.reason = "no /dev/fuse: %s" % error
            return
        os.mkdir(path, 0o700)
        options = "fd=%d,rootmode=40000,user_id=%d,group_id=%d" % (self.device, os.getuid(), os.getgid())
        if _libc.mount(b"kest-test", path.encode(), b"fuse", MS_NOSUID | MS_NODEV, options.encode()) != 0:
            self.reason = "cannot mount a file system here: %s" % os.strerror(ctypes.get_errno())
            self.remove()
            return
        self.mounted = True

    def require(self):
        """Skips the test where no mount could be made."""
        if not self.mounted:
            self.remove()
            pytest.skip(self.reason)
        return self

    def abort(self):
        if self.device is not None:
            os.close(self.device)
            self.device = None

    def remove(self):
        """Aborts the mount (freeing whatever waits on it), takes it away and removes its directory."""
        self.abort()
        if self.mounted:
            _libc.umount2(self.path.encode(), MNT_DETACH)
            self.mounted = False
        try:
            os.rmdir(self.path)
        except FileNotFoundError:
            pass
