"""kivosfx.exe, the Windows build of the tool, under Wine: the cases that
compare it with the Linux build it shares its code with."""
import os
import random
import subprocess

from checks import Failure, Skip, check, check_equal
from wine_session import Case, windows_path


def source_tree(root):
    """Enough files of mixed kinds that two workers both have work, one
    large enough to be compressed while others are, nested folders, an
    empty file and folder, and names outside ASCII. Returns what it wrote:
    path -> (bytes, or None for a folder)."""
    rng = random.Random(17)
    words = [b"archive", b"kivo", b"\xe6\x97\xa5\xe6\x9c\xac", b"entry", b"header", b"0123", b"window", b"\r\n"]
    tree = {"docs/": None, "empty folder/": None, "日本語/": None, "docs/deeper/": None}
    for i in range(24):
        size = rng.choice([0, 1, 700, 5_000, 40_000, 150_000])
        if i % 3 == 0:
            data = rng.randbytes(size)  # does not shrink
        else:
            data = b" ".join(rng.choice(words) for _ in range(size // 5))[:size]
        folder = ["", "docs/", "docs/deeper/", "日本語/"][i % 4]
        tree[f"{folder}file{i:02d}.{'bin' if i % 3 == 0 else 'txt'}"] = data
    tree["large.txt"] = b"".join(b"line %d of a file larger than the others\n" % i for i in range(60_000))
    tree["日本語/名前.txt"] = "ソフト表示".encode("utf-8") * 100
    tree["empty.txt"] = b""
    for path, data in tree.items():
        target = os.path.join(root, *path.rstrip("/").split("/"))
        if data is None:
            os.makedirs(target, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
    # Even seconds, which every header level can hold; files and folders
    # alike, folders last (writing a file changes its folder's time).
    for n, path in enumerate(sorted(tree, key=lambda p: (tree[p] is None, p))):
        stamp = 1_300_000_000 + 2 * n
        os.utime(os.path.join(root, *path.rstrip("/").split("/")), (stamp, stamp))
    return tree


def snapshot(root):
    """path -> (bytes, time) for files and None for folders, below root."""
    found = {}
    for top, folders, files in os.walk(root):
        for name in folders:
            found[os.path.relpath(os.path.join(top, name), root).replace(os.sep, "/") + "/"] = None
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root).replace(os.sep, "/")] = (f.read(), int(os.stat(path).st_mtime))
    return found


def case_tool_same_bytes(wine):
    """`create -j` under Wine writes the bytes the Linux tool writes, on
    one thread and on two; `extract -j` and `test -j` under Wine give back
    the tree that went in."""
    if not os.path.exists(wine.windows_tool):
        raise Skip(f"{wine.windows_tool} has not been built")
    case = Case(wine, "tool_same_bytes")
    src = case.path("source")
    source_tree(src)
    expected = snapshot(src)
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)

    linux = case.path("linux.lzh")
    made = subprocess.run([wine.tool, "create", "-j", "1", "-o", linux, "-C", src, "."], env=env,
                          capture_output=True, text=True)
    check(made.returncode == 0, f"kivosfx create failed: {made.stderr}")
    with open(linux, "rb") as f:
        reference = f.read()
    for threads in ("1", "2"):
        archive = case.path(f"windows-j{threads}.lzh")
        made = wine.run(["wine", wine.windows_tool, "create", "-j", threads, "-o", windows_path(archive),
                         "-C", windows_path(src), "."], timeout=600, capture_output=True)
        check(made.returncode == 0, f"kivosfx.exe create -j {threads} failed: {made.stderr!r}")
        with open(archive, "rb") as f:
            written = f.read()
        if written != reference:
            first = next((i for i, (a, b) in enumerate(zip(written, reference)) if a != b),
                         min(len(written), len(reference)))
            raise Failure(f"kivosfx.exe create -j {threads} wrote {len(written)} bytes, the Linux tool "
                          f"{len(reference)}; first difference at byte {first}")

    for threads in ("1", "2"):
        out = case.path(f"extracted-j{threads}")
        done = wine.run(["wine", wine.windows_tool, "extract", "-j", threads, "-C", windows_path(out),
                         windows_path(linux)], timeout=600, capture_output=True)
        check_equal(done.returncode, 0, f"exit status of kivosfx.exe extract -j {threads}")
        got = snapshot(out)
        check_equal(sorted(got), sorted(expected), f"what kivosfx.exe extract -j {threads} wrote")
        for path, value in expected.items():
            if value is not None:
                check(got[path][0] == value[0], f"{path} has other contents after extract -j {threads}")
                check_equal(got[path][1], value[1], f"time of {path} after extract -j {threads}")

    tested = wine.run(["wine", wine.windows_tool, "test", "-j", "2", windows_path(linux)], timeout=600,
                      capture_output=True)
    check_equal(tested.returncode, 0, "exit status of kivosfx.exe test -j 2")


def case_tool_link_in_place(wine):
    """A link in the destination where the archive has a file of its name,
    pointing to a folder outside: only the link may go, never the folder
    it points to. Wine 8 opens such a link as the folder itself, so the
    entry fails there and the folder outside stays (Windows removes the
    link)."""
    if not os.path.exists(wine.windows_tool):
        raise Skip(f"{wine.windows_tool} has not been built")
    case = Case(wine, "tool_link_in_place")
    source = case.path("source")
    os.makedirs(source, exist_ok=True)
    with open(os.path.join(source, "x"), "wb") as f:
        f.write(b"the archive's x")
    archive = case.path("link.lzh")
    made = subprocess.run([wine.tool, "create", "-o", archive, "-C", source, "x"], capture_output=True, text=True)
    check(made.returncode == 0, f"kivosfx create failed: {made.stderr}")
    outside = case.path("outside")
    os.makedirs(os.path.join(outside, "empty"), exist_ok=True)
    destination = case.path("destination")
    os.makedirs(destination, exist_ok=True)
    os.symlink(os.path.join(outside, "empty"), os.path.join(destination, "x"))
    done = wine.run(["wine", wine.windows_tool, "extract", "-C", windows_path(destination), windows_path(archive)],
                    timeout=120, capture_output=True)
    check(os.path.isdir(os.path.join(outside, "empty")), "the folder the link pointed to was removed")
    if os.path.islink(os.path.join(destination, "x")):
        check_equal(done.returncode, 1, "exit status with the link left in place")
    else:
        check_equal(done.returncode, 0, "exit status with the link replaced")
        with open(os.path.join(destination, "x"), "rb") as f:
            check_equal(f.read(), b"the archive's x", "the file in the link's place")


CASES = {
    "tool_same_bytes": case_tool_same_bytes,
    "tool_link_in_place": case_tool_link_in_place,
}
