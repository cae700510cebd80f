#!/usr/bin/env python3
"""End-to-end tests of kivosfx-stub.exe under Wine in a virtual X display.

Self-extracting programs are made with `kivosfx build` from archives built
here, run with `wine`, and driven by kivo-robot.exe (a Win32 program of ours
running in the same Wine prefix) the way a person would: it finds the
dialog, reads and changes the folder, clicks the boxes and buttons, watches
the progress window and answers message boxes. The test then looks at what
landed on disk, at the shell links and at the run file's marker.

    wine_e2e.py --build BUILD setup        make a fresh Wine prefix
    wine_e2e.py --build BUILD CASE...      run cases in that prefix
    wine_e2e.py --build BUILD --list       the case names

Exit status 0 when every case passed, 1 on a failure, 77 when Wine, Xvfb or
the programs under test are missing (CTest reports that as skipped).
Screenshots go to BUILD/tests/wine/screenshots, and also to the folder in
KIVO_SCREENSHOT_DIR when that is set.
"""
import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77

# Texts of the destination dialog and the messages, exactly as the user sees them.
DIALOG_TEXTS = {
    1001: "参照(&R)",
    1002: "スタートメニューに登録する(&M)",
    1003: "デスクトップにショートカットを作成する(&D)",
    1004: "「送る」に登録する(&T)",
    1: "OK",
    2: "キャンセル",
}
FOLDER_LABEL = "解凍先ﾌｫﾙﾀﾞ(&D):"
CANNOT_MAKE_FOLDER = "フォルダを作成できません"
DAMAGED_FORMAT = "ファイル {} が壊れています。"
ABORT_TEXT = "中止"

# Option byte -> (checked, enabled) of its box in the dialog.
BOX_STATES = {3: (1, 1), 2: (1, 0), 1: (0, 1), 0: (0, 0)}
BOXES = {"start_menu": 1002, "desktop": 1003, "send_to": 1004}

# Modification times (even seconds, as the MS-DOS format needs).
TIME_A = 1_000_000_000
TIME_B = 1_234_567_890
TIME_C = 1_600_000_000


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


# ---- archives ---------------------------------------------------------------

def crc16(data, crc=0):
    table = crc16.table
    for byte in data:
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
    return crc


def _crc_table():
    table = []
    for i in range(256):
        x = i
        for _ in range(8):
            x = (x >> 1) ^ 0xA001 if x & 1 else x >> 1
        table.append(x)
    return table


crc16.table = _crc_table()


class Zeros:
    """A large entry of zero bytes, written without holding it in memory.
    CRC-16/ARC with initial value 0 stays 0 over zero bytes."""

    def __init__(self, size):
        self.size = size


def level2_header(method, name, size, crc, mtime, directory=""):
    """A level-2 header for stored data; names use '/' between folders."""
    extensions = b""
    name_bytes = name.encode("utf-8")
    if name_bytes:
        extensions += struct.pack("<HB", 3 + len(name_bytes), 0x01) + name_bytes
    if directory:
        folder = directory.encode("utf-8").replace(b"/", b"\xff")
        if not folder.endswith(b"\xff"):
            folder += b"\xff"
        extensions += struct.pack("<HB", 3 + len(folder), 0x02) + folder
    # The extension sizes are stored before each extension; the first size
    # sits in the fixed part, so rotate them into place.
    def build(extra):
        chain = extensions + extra
        parts, at = [], 0
        while at < len(chain):
            ext_size = struct.unpack_from("<H", chain, at)[0]
            parts.append((ext_size, chain[at + 2: at + ext_size]))
            at += ext_size
        body = b""
        for index, (ext_size, payload) in enumerate(parts):
            following = parts[index + 1][0] if index + 1 < len(parts) else 0
            body += payload + struct.pack("<H", following)
        first = parts[0][0] if parts else 0
        total = 26 + len(body)
        fixed = struct.pack("<H5sIIIBBHBH", total, method.encode(), size, size, mtime, 0x20, 2,
                            crc, ord("W"), first)
        return fixed + body

    header = build(b"")
    if len(header) % 256 == 0:
        # A low size byte of 0 would read as the end of the archive.
        header = build(struct.pack("<HBH", 5, 0x40, 0x20))
    return header


def write_archive(path, entries):
    """entries: (path, data bytes or Zeros, mtime), or (path ending in '/',
    None, mtime) for a folder. Stored data (-lh0-) with level-2 headers."""
    with open(path, "wb") as out:
        for entry_path, data, mtime in entries:
            if data is None:
                out.write(level2_header("-lhd-", "", 0, 0, mtime, entry_path.rstrip("/")))
                continue
            folder, _, name = entry_path.rpartition("/")
            if isinstance(data, Zeros):
                out.write(level2_header("-lh0-", name, data.size, 0, mtime, folder))
                chunk = bytes(1 << 20)
                left = data.size
                while left:
                    piece = min(left, len(chunk))
                    out.write(chunk[:piece])
                    left -= piece
            else:
                out.write(level2_header("-lh0-", name, len(data), crc16(data), mtime, folder))
                out.write(data)
        out.write(b"\0")


def damage(path, marker):
    """Flips one byte inside the stored data that starts with `marker`."""
    with open(path, "r+b") as f:
        content = f.read()
        at = content.find(marker)
        check(at >= 0, "marker not in archive")
        f.seek(at + len(marker) // 2)
        f.write(bytes([content[at + len(marker) // 2] ^ 0x5A]))


# ---- images -----------------------------------------------------------------

def bmp_to_png(bmp_path, png_path):
    """The robot captures 24-bit bottom-up BMPs; README images want PNG."""
    with open(bmp_path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    row_bytes = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[offset + y * row_bytes: offset + y * row_bytes + width * 3]
        rgb = bytearray(len(row))
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(png_path, "wb") as f:
        f.write(png)


# ---- Wine and the display ---------------------------------------------------

class Display:
    """An Xvfb server of our own, on a display number it picks itself."""

    def __init__(self):
        self.process = None
        self.name = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                piece = pipe.read(1)
                if not piece:
                    raise Failure("Xvfb did not start")
                number += piece
        self.name = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def japanese_locale():
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    except OSError:
        return None
    for name in names:
        if name.lower().replace("-", "") in ("ja_jp.utf8",):
            return name
    return None


class Wine:
    def __init__(self, build, state, lhagen=None, jlha=None):
        self.build = os.path.abspath(build)
        self.state = os.path.abspath(state)
        self.prefix = os.path.join(self.state, "prefix")
        self.home = os.path.join(self.state, "home")
        self.stub = os.path.join(self.build, "win", "kivosfx-stub.exe")
        self.tool = os.path.join(self.build, "kivosfx")
        here = os.path.join(self.build, "tests", "wine")
        self.robot = os.path.join(here, "kivo-robot.exe")
        self.marker = os.path.join(here, "kivo-marker.exe")
        self.lhagen = os.path.join(lhagen or os.path.join(self.build, "tests", "java"), "LhaGen.class")
        self.jlha = jlha or "/usr/share/java/jlha.jar"
        self.screenshots = os.path.join(here, "screenshots")
        self.display = None
        self.locale = japanese_locale()

    def require(self):
        for program in ("wine", "wineserver", "wineboot", "Xvfb"):
            if not shutil.which(program):
                raise Skip(f"{program} is not installed")
        for path in (self.stub, self.tool, self.robot, self.marker):
            if not os.path.exists(path):
                raise Skip(f"{path} has not been built")

    def env(self):
        env = dict(os.environ)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", HOME=self.home, TZ="UTC",
                   # No desktop menu entries for our links, no .NET or Gecko installers.
                   WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d")
        env.pop("WINEARCH", None)
        if self.locale:
            # Japanese texts render, and the ANSI code page is 932.
            env.update(LANG=self.locale, LC_ALL=self.locale)
        if self.display:
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        return env

    def run(self, args, timeout=120, **kw):
        return subprocess.run(args, env=self.env(), timeout=timeout, **kw)

    def setup(self):
        shutil.rmtree(self.state, ignore_errors=True)
        os.makedirs(self.home)
        self.run(["wineboot", "-i"], timeout=600, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine's own desktop window draws the frames and captions of our
        # windows, which a bare X server without a window manager would not.
        # The dialog asks for "MS UI Gothic", a proportional face: IPA's
        # proportional Gothic comes closest in width.
        for key, name, value in (("HKCU\\Software\\Wine\\Explorer", "Desktop", "Default"),
                                 ("HKCU\\Software\\Wine\\Explorer\\Desktops", "Default", "800x600"),
                                 ("HKCU\\Software\\Wine\\Fonts\\Replacements", "MS UI Gothic",
                                  "IPAPGothic")):
            self.run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(os.path.isdir(os.path.join(self.prefix, "drive_c", "windows")), "wineboot made no prefix")
        # Where the shortcuts go, asked once of the prefix for every case.
        result = self.run(["wine", self.robot, windows_path(self.write_steps(["folders"]))],
                          capture_output=True)
        output = RobotOutput(result.stdout.decode("utf-8", "replace"))
        folders = {key.split(".", 1)[1]: values[-1]
                   for key, values in output.values.items() if key.startswith("folder.")}
        check(len(folders) == 5, "the robot could not name the special folders:\n" + "\n".join(output.lines))
        with open(os.path.join(self.state, "folders.json"), "w", encoding="utf-8") as f:
            json.dump(folders, f)
        self.stop()

    def write_steps(self, steps):
        script = os.path.join(self.state, f"steps-{time.monotonic_ns()}.txt")
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(steps) + "\n")
        return script

    def special_folders(self):
        with open(os.path.join(self.state, "folders.json"), encoding="utf-8") as f:
            return json.load(f)

    def stop(self):
        self.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.run(["wineserver", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def unix_path(self, windows_path):
        """C:\\... inside the prefix, Z:\\... anywhere."""
        drive, rest = windows_path[:2].upper(), windows_path[2:].lstrip("\\")
        parts = [p for p in rest.split("\\") if p]
        if drive == "C:":
            return os.path.join(self.prefix, "drive_c", *parts)
        if drive == "Z:":
            return "/" + "/".join(parts)
        raise Failure(f"no Unix path for {windows_path}")


def windows_path(unix_path):
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class RobotOutput:
    def __init__(self, text):
        self.lines = text.splitlines()
        self.values = {}
        for line in self.lines:
            key, sep, value = line.partition("=")
            if sep:
                self.values.setdefault(key, []).append(value)

    def get(self, key, index=-1):
        values = self.values.get(key)
        if not values:
            raise Failure(f"the robot reported no {key}:\n" + "\n".join(self.lines))
        return values[index]

    def control(self, control_id, field, index=-1):
        return self.get(f"control.{control_id}.{field}", index)


class Case:
    """One run of a self-extracting program with the robot beside it."""

    def __init__(self, wine, name):
        self.wine = wine
        self.name = name
        self.dir = os.path.join(wine.state, "cases", name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.cwd = os.path.join(self.dir, "cwd")
        os.makedirs(self.cwd)

    def path(self, name):
        return os.path.join(self.dir, name)

    def sfx(self, archive_entries, *build_args, archive=None):
        archive = archive or self.path("test.lzh")
        if archive_entries is not None:
            write_archive(archive, archive_entries)
        out = self.path("setup.exe")
        result = subprocess.run([self.wine.tool, "build", "-o", out, "--stub", self.wine.stub,
                                 "--archive", archive, *build_args], capture_output=True, text=True)
        check(result.returncode == 0, f"kivosfx build failed: {result.stderr}")
        check(os.path.getsize(out) > 38400, "the built program holds no archive")
        return out

    def robot(self, steps, timeout=120):
        script = self.wine.write_steps(steps)
        result = self.wine.run(["wine", self.wine.robot, windows_path(script)], timeout=timeout,
                               capture_output=True)
        output = RobotOutput(result.stdout.decode("utf-8", "replace"))
        if os.environ.get("KIVO_E2E_VERBOSE"):
            print("\n".join(output.lines))
        if result.returncode != 0:
            raise Failure("robot failed:\n" + "\n".join(output.lines[-30:]))
        return output

    def special_folders(self):
        return self.wine.special_folders()

    def run_stub(self, program, steps=None, timeout=90):
        """Starts the program, runs the robot's steps against it, and returns
        (exit status, robot output)."""
        stub = subprocess.Popen(["wine", program], cwd=self.cwd, env=self.wine.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            output = self.robot(steps, timeout=timeout) if steps else None
            status = stub.wait(timeout=timeout)
        finally:
            if stub.poll() is None:
                stub.kill()
        return status, output

    def capture(self, output_name, bmp_name):
        bmp = self.path(bmp_name)
        os.makedirs(self.wine.screenshots, exist_ok=True)
        png = os.path.join(self.wine.screenshots, output_name)
        bmp_to_png(bmp, png)
        extra = os.environ.get("KIVO_SCREENSHOT_DIR")
        if extra:
            os.makedirs(extra, exist_ok=True)
            shutil.copy(png, os.path.join(extra, output_name))

    def links(self):
        """Every .lnk in the three shortcut folders: {folder key: [names]}."""
        found = {}
        for key in ("commonPrograms", "programs", "commonDesktop", "sendTo"):
            folder = self.wine.unix_path(self.special_folders()[key])
            names = sorted(n for n in os.listdir(folder) if n.lower().endswith(".lnk")) \
                if os.path.isdir(folder) else []
            found[key] = names
        return found

    def clear_links(self):
        for key, names in self.links().items():
            folder = self.wine.unix_path(self.special_folders()[key])
            for name in names:
                os.remove(os.path.join(folder, name))

    def read_links(self, windows_links):
        """Target, icon and folder of each link, read through IShellLinkW."""
        output = self.robot([f"read-link {link}" for link in windows_links])
        found = []
        for index, link in enumerate(windows_links):
            check(output.get("link.exists", index) == "1", f"no readable link {link}")
            found.append({k: output.get("link." + k, index)
                          for k in ("path", "icon", "iconIndex", "workdir")})
        return found


def same_path(a, b):
    return a.rstrip("\\").lower() == b.rstrip("\\").lower()


def check_file(path, data, mtime):
    check(os.path.isfile(path), f"{path} was not extracted")
    with open(path, "rb") as f:
        check(f.read() == data, f"{path} has other contents")
    check_equal(int(os.stat(path).st_mtime), mtime, f"time of {path}")


def check_no_links(case):
    links = case.links()
    check(not any(links.values()), f"shortcuts were made: {links}")


# ---- the cases --------------------------------------------------------------

def small_entries():
    return [
        ("readme.txt", b"Kivo SFX end-to-end test\r\n", TIME_A),
        ("docs/", None, TIME_B),
        ("docs/guide.txt", b"guide " * 500, TIME_B),
        ("docs/deeper/", None, TIME_C),
        ("docs/deeper/data.bin", bytes(range(256)) * 40, TIME_C),
    ]


def check_small_entries(root):
    for entry_path, data, mtime in small_entries():
        target = os.path.join(root, *entry_path.rstrip("/").split("/"))
        if data is None:
            check(os.path.isdir(target), f"folder {target} missing")
        else:
            check_file(target, data, mtime)


def case_no_settings(wine):
    """No settings block: no dialog, the files land in the current folder."""
    case = Case(wine, "no_settings")
    case.clear_links()
    program = case.sfx(small_entries(), "--no-settings")
    # A dialog would wait for a click that never comes: the run must end by itself.
    status, _ = case.run_stub(program)
    check_equal(status, 0, "exit status")
    check_small_entries(case.cwd)
    check_no_links(case)


def java_archive(case, wine, entries, name, encoding=None):
    """An archive from the independent Java encoder: entries are
    (method, level, name, data); names are stored in `encoding`."""
    if not shutil.which("java") or not os.path.exists(wine.lhagen) or not os.path.exists(wine.jlha):
        return None
    args = ["java", "-cp", wine.jlha + ":" + os.path.dirname(wine.lhagen), "LhaGen",
            case.path(name), "--time", str(TIME_B), "--tz", "UTC"]
    if encoding:
        args[5:5] = ["--encoding", encoding]
    for index, (method, level, entry_name, data) in enumerate(entries):
        source = case.path(f"source-{index}")
        with open(source, "wb") as f:
            f.write(data)
        args += ["--method", method, "--level", str(level), f"{entry_name}={source}"]
    result = subprocess.run(args, capture_output=True, text=True)
    check(result.returncode == 0, f"LhaGen failed: {result.stderr}")
    return case.path(name)


def case_methods(wine):
    """Compressed entries from an independent encoder, every method and
    header level that both it and our engine handle."""
    case = Case(wine, "methods")
    text = b"".join(b"line %d of a compressible text, " % i + b"abc" * (i % 7) + b"\n"
                    for i in range(4000))
    candidates = [("-lh0-", 0), ("-lh1-", 1), ("-lh4-", 2), ("-lh5-", 0), ("-lh5-", 1),
                  ("-lh5-", 2), ("-lh6-", 2), ("-lh7-", 1), ("-lzs-", 2), ("-lz5-", 2)]
    chosen = []
    for method, level in candidates:
        name = f"{method.strip('-')}-l{level}.txt"
        single = java_archive(case, wine, [(method, level, name, text)], f"probe-{name}.lzh")
        if single is None:
            raise Skip("java or LhaGen is missing")
        # Methods the engine cannot decode yet are left to the engine's own tests.
        probe = subprocess.run([wine.tool, "test", single], capture_output=True)
        if probe.returncode == 0:
            chosen.append((method, level, name, text))
        else:
            print(f"note: {method} level {level} is not decoded by the engine yet; left out")
    check(chosen, "the engine decodes none of the methods")
    if wine.locale:
        # With a Japanese locale Wine's ANSI code page is 932, as on a
        # Japanese Windows: Shift_JIS names in level 0 and 1 headers must
        # come out as the same characters.
        chosen += [("-lh5-", 0, "日本語の名前.txt", text[:5000]),
                   ("-lh6-", 1, "ソフト表示.txt", text[:3000])]
    archive = java_archive(case, wine, chosen, "methods.lzh", encoding="MS932")
    program = case.sfx(None, "--no-settings", archive=archive)
    status, _ = case.run_stub(program)
    check_equal(status, 0, "exit status")
    for method, level, name, data in chosen:
        check_file(os.path.join(case.cwd, name), data, TIME_B)


def check_dialog(output, title, folder, options):
    """The dialog as it first appeared (the first dump-dialog)."""
    check_equal(output.get("dialog.caption", 0), title, "dialog caption")
    check_equal(output.control(1000, "text", 0), folder, "proposed folder")
    check_equal(output.control(-1, "text", 0), FOLDER_LABEL, "folder label")
    for control_id, text in DIALOG_TEXTS.items():
        check_equal(output.control(control_id, "text", 0), text, f"text of control {control_id}")
    for key, control_id in BOXES.items():
        checked, enabled = BOX_STATES[options[key]]
        state = (int(output.control(control_id, "checked", 0)),
                 int(output.control(control_id, "enabled", 0)))
        check_equal(state, (checked, enabled), f"box {control_id} for option byte {options[key]}")


def case_install(wine):
    """The dialog's defaults accepted: the folder is made with its parents,
    the wanted shortcuts point at the target, and the run file is opened."""
    case = Case(wine, "install")
    case.clear_links()
    folders = case.special_folders()
    title = "Kivo テスト Setup"
    options = {"start_menu": 3, "desktop": 2, "send_to": 1}
    with open(wine.marker, "rb") as f:
        marker = f.read()
    entries = small_entries() + [("bin/", None, TIME_A), ("bin/kivo-marker.exe", marker, TIME_A)]
    program = case.sfx(entries, "--title", title, "--folder", "Kivo Test\\App", "--program-files",
                       "--target", "bin\\kivo-marker.exe", "--start-menu", "3", "--desktop", "2",
                       "--send-to", "1", "--run", "bin\\kivo-marker.exe")
    destination = folders["programFiles"] + "\\Kivo Test\\App"
    shutil.rmtree(wine.unix_path(folders["programFiles"] + "\\Kivo Test"), ignore_errors=True)
    status, output = case.run_stub(program, [
        f"wait-dialog {title}", "dump-dialog", f"capture window {windows_path(case.path('dialog.bmp'))}",
        # The desktop box is checked and disabled: a click must not clear it.
        # The Send To box is free and starts clear: a click checks it.
        "press 1003", "press 1004", "dump-dialog",
        "click 1", "wait-gone"])
    check_equal(status, 0, "exit status")
    check_dialog(output, title, destination, options)
    check_equal(output.control(1003, "checked"), "1", "desktop box after a click on it")
    check_equal(output.control(1004, "checked"), "1", "Send To box after a click on it")
    case.capture("destination-dialog.png", "dialog.bmp")

    root = wine.unix_path(destination)
    check_small_entries(root)
    links = case.links()
    check_equal(links["commonPrograms"], ["kivo-marker.lnk"], "Start menu links")
    check_equal(links["commonDesktop"], ["kivo-marker.lnk"], "desktop links")
    check_equal(links["sendTo"], ["kivo-marker.lnk"], "Send To links")
    target = destination + "\\bin\\kivo-marker.exe"
    keys = ("commonPrograms", "commonDesktop", "sendTo")
    for link in case.read_links([folders[key] + "\\kivo-marker.lnk" for key in keys]):
        check(same_path(link["path"], target), f"link target {link['path']}")
        check(same_path(link["icon"], target), f"link icon {link['icon']}")
        check_equal(link["iconIndex"], "0", "icon index")
        check(same_path(link["workdir"], destination), f"link folder {link['workdir']}")

    marker_file = os.path.join(root, "marker.txt")
    deadline = time.monotonic() + 30
    while not os.path.exists(marker_file) and time.monotonic() < deadline:
        time.sleep(0.2)
    check(os.path.exists(marker_file), "the run file was not opened")
    time.sleep(0.5)
    with open(marker_file, encoding="utf-8") as f:
        started_in = f.read().splitlines()[0]
    check(same_path(started_in, destination), f"the run file started in {started_in}")


def case_changed_choices(wine):
    """The user types another folder and changes the boxes: the choices, not
    the defaults, decide where the files go and which links are made."""
    case = Case(wine, "changed_choices")
    case.clear_links()
    folders = case.special_folders()
    title = "Changed"
    options = {"start_menu": 0, "desktop": 1, "send_to": 3}
    typed = "C:\\KivoTyped\\one\\two"
    shutil.rmtree(wine.unix_path("C:\\KivoTyped"), ignore_errors=True)
    program = case.sfx(small_entries(), "--title", title, "--folder", "C:\\KivoDefault",
                       "--target", "docs\\guide.txt", "--shortcut-name", "Kivo ガイド",
                       "--start-menu", "0", "--desktop", "1", "--send-to", "3")
    status, output = case.run_stub(program, [
        f"wait-dialog {title}", "dump-dialog",
        f"set-text 1000 {typed}",
        "press 1002",  # disabled: stays unchecked
        "press 1003",  # checks the desktop box
        "dump-dialog", "click 1", "wait-gone"])
    check_equal(status, 0, "exit status")
    check_dialog(output, title, "C:\\KivoDefault", options)
    check_equal(output.control(1002, "checked"), "0", "disabled Start menu box after a click")
    check_equal(output.control(1003, "checked"), "1", "desktop box after a click")
    check_equal(output.control(1000, "text"), typed, "typed folder")
    check(not os.path.exists(wine.unix_path("C:\\KivoDefault")), "the default folder was made")
    check_small_entries(wine.unix_path(typed))
    links = case.links()
    check_equal(links["commonPrograms"] + links["programs"], [], "Start menu links")
    check_equal(links["commonDesktop"], ["Kivo ガイド.lnk"], "desktop links")
    check_equal(links["sendTo"], ["Kivo ガイド.lnk"], "Send To links")
    link = case.read_links([folders["sendTo"] + "\\Kivo ガイド.lnk"])[0]
    check(same_path(link["path"], typed + "\\docs\\guide.txt"), f"link target {link['path']}")
    check(same_path(link["workdir"], typed), f"link folder {link['workdir']}")


def case_not_installed(wine):
    """Cancel, and folders that cannot be made: nothing is extracted and the
    program still ends with status 0."""
    table = [
        # (name, steps after the dialog appeared, expected message or None)
        ("cancel", ["click 2"], None),
        ("no_such_drive", ["set-text 1000 Q:\\NoSuchDrive\\Kivo", "click 1"], CANNOT_MAKE_FOLDER),
        ("empty_folder", ["set-text 1000 ", "click 1"], CANNOT_MAKE_FOLDER),
    ]
    for name, steps, message in table:
        case = Case(wine, "not_installed_" + name)
        case.clear_links()
        default = "C:\\KivoNotInstalled\\" + name
        shutil.rmtree(wine.unix_path("C:\\KivoNotInstalled"), ignore_errors=True)
        program = case.sfx(small_entries(), "--title", "Not installed", "--folder", default,
                           "--target", "readme.txt", "--start-menu", "3", "--desktop", "3",
                           "--send-to", "3", "--run", "readme.txt")
        answer = ["wait-message", "answer-message 1"] if message else []
        status, output = case.run_stub(program, ["wait-dialog Not installed", *steps, *answer,
                                                 "wait-gone"])
        check_equal(status, 0, f"{name}: exit status")
        if message:
            check_equal(output.get("message.text"), message, f"{name}: message")
        check("main.caption" not in output.values, f"{name}: the progress window was shown")
        check(not os.path.exists(wine.unix_path(default)), f"{name}: the default folder was made")
        check_equal(os.listdir(case.cwd), [], f"{name}: files in the current folder")
        check_no_links(case)


def stopping_case(wine, name, stop_step):
    """A large entry is stopped while it is written: the partial file goes,
    the finished one stays, and no shortcut or run step follows."""
    case = Case(wine, name)
    case.clear_links()
    title = "Kivo stop " + name
    destination = "C:\\KivoStop\\" + name
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    first = b"first entry, complete before the stop\r\n"
    entries = [("first.txt", first, TIME_A), ("large.bin", Zeros(768 << 20), TIME_B),
               ("after.txt", b"never reached", TIME_C)]
    program = case.sfx(entries, "--title", title, "--folder", destination, "--target", "first.txt",
                       "--start-menu", "3", "--desktop", "3", "--send-to", "3", "--run", "first.txt")
    os.remove(case.path("test.lzh"))
    status, output = case.run_stub(program, [
        f"wait-dialog {title}", "click 1", "wait-main", "wait-label large.bin", "sleep 300",
        "read-main", f"capture window {windows_path(case.path('progress.bmp'))}", stop_step, "wait-gone 60000"], timeout=180)
    os.remove(program)
    check_equal(status, 0, "exit status")
    check_equal(output.get("main.caption"), title, "progress window caption")
    check_equal(output.get("main.button"), ABORT_TEXT, "abort button text")
    position = int(output.get("main.position"))
    check(0 <= position < 100, f"progress position {position} while the large entry was written")
    root = wine.unix_path(destination)
    check_file(os.path.join(root, "first.txt"), first, TIME_A)
    check(not os.path.exists(os.path.join(root, "large.bin")), "the partial file was kept")
    check(not os.path.exists(os.path.join(root, "after.txt")), "extraction went on after the stop")
    check_no_links(case)
    return case


def case_abort(wine):
    """"中止" pressed during a large entry."""
    case = stopping_case(wine, "abort", "click-abort")
    case.capture("progress-window.png", "progress.bmp")


def case_close(wine):
    """The window closed during a large entry ends like the abort button."""
    stopping_case(wine, "close", "close-main")


def case_damaged(wine):
    """A damaged entry: its message, the earlier files kept, nothing after it,
    no shortcuts and no run step."""
    case = Case(wine, "damaged")
    case.clear_links()
    destination = "C:\\KivoDamaged"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    with open(wine.marker, "rb") as f:
        marker = f.read()
    good = b"good file\r\n"
    broken = b"DAMAGED-ENTRY-DATA:" + bytes(range(200))
    entries = [("run.exe", marker, TIME_A), ("good.txt", good, TIME_A),
               ("sub/", None, TIME_A), ("sub/broken.dat", broken, TIME_B),
               ("after.txt", b"after", TIME_C)]
    write_archive(case.path("test.lzh"), entries)
    damage(case.path("test.lzh"), broken)
    program = case.sfx(None, "--title", "Damaged", "--folder", destination, "--target", "run.exe",
                       "--start-menu", "3", "--desktop", "3", "--send-to", "3", "--run", "run.exe")
    status, output = case.run_stub(program, ["wait-dialog Damaged", "click 1", "wait-message",
                                             f"capture window {windows_path(case.path('message.bmp'))}", "answer-message 1",
                                             "wait-gone"])
    check_equal(status, 0, "exit status")
    check_equal(output.get("message.text"), DAMAGED_FORMAT.format("sub/broken.dat"), "message")
    case.capture("damaged-entry-message.png", "message.bmp")
    root = wine.unix_path(destination)
    check_file(os.path.join(root, "good.txt"), good, TIME_A)
    check(not os.path.exists(os.path.join(root, "after.txt")), "extraction went on after the damage")
    check_no_links(case)
    time.sleep(2)
    check(not os.path.exists(os.path.join(root, "marker.txt")), "the run file was opened")


CASES = {
    "no_settings": case_no_settings,
    "methods": case_methods,
    "install": case_install,
    "changed_choices": case_changed_choices,
    "not_installed": case_not_installed,
    "abort": case_abort,
    "close": case_close,
    "damaged": case_damaged,
}


def run_case(wine, name):
    with Display() as display:
        wine.display = display.name
        try:
            CASES[name](wine)
        finally:
            wine.stop()
            wine.display = None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the native build folder")
    parser.add_argument("--state", help="where the prefix lives (default BUILD/tests/wine/state)")
    parser.add_argument("--lhagen", help="folder of LhaGen.class (default BUILD/tests/java)")
    parser.add_argument("--jlha", help="jlha.jar (default /usr/share/java/jlha.jar)")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    wine = Wine(args.build, args.state or os.path.join(args.build, "tests", "wine", "state"),
                args.lhagen, args.jlha)
    try:
        wine.require()
        if args.cases == ["setup"]:
            with Display() as display:
                wine.display = display.name
                wine.setup()
            print("1 passed, 0 failed")
            return 0
        if not os.path.isdir(wine.prefix):
            raise Skip("no Wine prefix: run the setup first")
        names = args.cases or list(CASES)
        failed = 0
        for name in names:
            if name not in CASES:
                print(f"unknown case {name}")
                return 2
            started = time.monotonic()
            try:
                run_case(wine, name)
                print(f"PASS {name} ({time.monotonic() - started:.1f} s)")
            except Failure as failure:
                failed += 1
                print(f"FAIL {name}: {failure}")
        print(f"{len(names) - failed} passed, {failed} failed")
        return 1 if failed else 0
    except Skip as reason:
        print(f"SKIP: {reason}")
        return SKIP


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
