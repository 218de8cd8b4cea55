"""A pass-through FUSE file system whose control file switches a fault on.

Usage: fault_fs.py BACKING MOUNTPOINT

Every file of BACKING shows under MOUNTPOINT. Writing one word to MOUNTPOINT/FAULT
chooses what the regular files do from then on:
  none   nothing fails
  write  every write fails with EIO
  fsync  every fsync fails with EIO (the writes themselves succeed)
  short  every write stores only the first half of its bytes and says so
  read   every read fails with EIO
  open-E opening or creating a file fails with the error named E (open-ENOMEDIUM, ...)
"""
import errno
import os
import sys

try:
    import fusepy as fuse  # Debian's name for the module
except ImportError:
    import fuse

CONTROL = "/FAULT"


class FaultFileSystem(fuse.Operations):
    def __init__(self, backing):
        self.backing = backing
        self.fault = "none"

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path, fh=None):
        if path == CONTROL:
            return {"st_mode": 0o100666, "st_nlink": 1, "st_size": len(self.fault) + 1}
        try:
            status = os.lstat(self.real(path))
        except OSError as error:
            raise fuse.FuseOSError(error.errno)
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(status, key) for key in keys}

    def readdir(self, path, fh):
        names = [".", "..", *os.listdir(self.real(path))]
        return names + (["FAULT"] if path == "/" else [])

    def refuse_opening(self):
        if self.fault.startswith("open-"):
            raise fuse.FuseOSError(getattr(errno, self.fault[len("open-"):]))

    def open(self, path, flags):
        if path == CONTROL:
            return 0
        self.refuse_opening()
        return os.open(self.real(path), flags)

    def create(self, path, mode, fi=None):
        self.refuse_opening()
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        if path == CONTROL:
            return (self.fault + "\n").encode()[offset:offset + size]
        if self.fault == "read":
            raise fuse.FuseOSError(errno.EIO)
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        if path == CONTROL:
            self.fault = data.decode().strip() or "none"
            return len(data)
        if self.fault == "write":
            raise fuse.FuseOSError(errno.EIO)
        if self.fault == "short" and len(data) > 1:
            data = data[:len(data) // 2]
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if path != CONTROL:
            os.truncate(self.real(path), length)

    def fsync(self, path, datasync, fh):
        if path == CONTROL:
            return 0
        if self.fault == "fsync":
            raise fuse.FuseOSError(errno.EIO)
        os.fsync(fh)
        return 0

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        if path != CONTROL:
            os.close(fh)
        return 0

    def unlink(self, path):
        os.unlink(self.real(path))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def utimens(self, path, times=None):
        if path != CONTROL:
            os.utime(self.real(path), times)

    def statfs(self, path):
        status = os.statvfs(self.backing)
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                "f_frsize", "f_namemax")
        return {key: getattr(status, key) for key in keys}


if __name__ == "__main__":
    # hard_remove: a file that is still open is unlinked at once, as a disk file system does,
    # instead of being renamed to a hidden name (which this file system does not offer).
    fuse.FUSE(FaultFileSystem(sys.argv[1]), sys.argv[2], foreground=True, nothreads=True, hard_remove=True)
