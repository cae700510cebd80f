#!/usr/bin/env python3
"""The walk of `kivosfx create` against someone who can write in the tree:
as soon as create has read the folder src/d, another process exchanges it
for a link to a private folder that holds the same names (watched with
inotify; put back after each try). Every run's archive (when one is
written; stored, so that bytes show as they are) is searched for the
private file's bytes.

  race_walk.py KIVOSFX WORK_DIR [TRIES] [NAMES]

NAMES (default 20,000) sets how long the walk spends in the folder after
reading it, which is the exchange's window: on a busy machine the other
process may be scheduled tens of milliseconds late.

Prints one table row: tries, runs that failed (a file refused as replaced),
archives holding private bytes, and the runs' wall-clock seconds and peak
resident memory (the largest of the tries), from GNU time.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import time

MARK = b"PRIVATE-0600-" * 4


def make_tree(work, names):
    src = os.path.join(work, "src")
    private = os.path.join(work, "private", "d")
    for top in (src, os.path.join(work, "private")):
        shutil.rmtree(top, ignore_errors=True)
    os.makedirs(os.path.join(src, "d"))
    os.makedirs(private)
    for i in range(names):
        name = "f%06d" % i
        with open(os.path.join(src, "d", name), "wb") as f:
            f.write(b"public %d\n" % i)
        path = os.path.join(private, name)
        with open(path, "wb") as f:
            f.write(MARK)
        os.chmod(path, 0o600)
    return src, private


IN_ACCESS = 0x1
IN_OPEN = 0x20


def racer(src, private):
    """A child that waits until the walk reads the folder src/d (inotify),
    then exchanges it for a link to the private folder and exits. Returns
    once the watch is set."""
    ready_r, ready_w = os.pipe()
    pid = os.fork()
    if pid:
        os.close(ready_w)
        os.read(ready_r, 1)
        os.close(ready_r)
        return pid
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init()
    d = os.path.join(src, "d")
    libc.inotify_add_watch(fd, d.encode(), IN_ACCESS)
    os.write(ready_w, b"x")
    os.read(fd, 4096)
    os.rename(d, os.path.join(src, ".d-kept"))
    os.symlink(private, d)
    os._exit(0)


def restore(src):
    d = os.path.join(src, "d")
    if os.path.islink(d):
        os.unlink(d)
        os.rename(os.path.join(src, ".d-kept"), d)


def main():
    kivosfx, work = sys.argv[1], sys.argv[2]
    tries = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    os.makedirs(work, exist_ok=True)
    names = int(sys.argv[4]) if len(sys.argv) > 4 else 20000
    src, private = make_tree(work, names)
    out = os.path.join(work, "race.lzh")
    log = os.path.join(work, "race-time.log")
    failed = leaked = 0
    seconds = peak = 0.0
    for _ in range(tries):
        if os.path.exists(out):
            os.unlink(out)
        pid = racer(src, private)
        status = subprocess.call(["/usr/bin/time", "-f", "%e %M", "-o", log, kivosfx, "create", "-m", "lh0", "-o", out,
                                  "-C", src, "."], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        restore(src)
        with open(log) as f:
            wall, rss = f.read().split()[-2:]
        seconds = max(seconds, float(wall))
        peak = max(peak, int(rss) / 1024.0)
        if status != 0:
            failed += 1
        if os.path.exists(out):
            with open(out, "rb") as f:
                if MARK in f.read():
                    leaked += 1
    print("| walk race (%s names; d exchanged for a link) | create, %d tries | %d failed, %d with private bytes"
          " | %.2f (slowest) | %.1f |" % ("{:,}".format(names), tries, failed, leaked, seconds, peak))


if __name__ == "__main__":
    main()
