"""Wine, the virtual display and the robot: what every end-to-end case runs in."""
import ctypes
import json
import os
import shutil
import struct
import subprocess
import time
import zlib

from checks import Failure, Skip, check, check_equal
from archives import write_archive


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

    def move_pointer(self, x, y):
        """Moves the X server's pointer, as a person's mouse would: Wine
        reads the pointer from there whenever no program of its own has
        moved it a moment ago."""
        try:
            x11 = ctypes.CDLL("libX11.so.6")
        except OSError:
            raise Skip("libX11 is missing")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.name.encode())
        if not display:
            raise Failure(f"cannot open display {self.name}")
        x11.XWarpPointer(display, 0, x11.XDefaultRootWindow(display), 0, 0, 0, 0, x, y)
        x11.XCloseDisplay(display)  # sends the request

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def installed_locale(*wanted):
    """The first of `wanted` (spelled as `locale -a` may spell them) that is installed."""
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    except OSError:
        return None
    for want in wanted:
        for name in names:
            if name.lower().replace("-", "") == want:
                return name
    return None


def japanese_locale():
    return installed_locale("ja_jp.utf8")


def english_locale():
    return installed_locale("en_us.utf8", "c.utf8")


class Wine:
    def __init__(self, build, state, lhagen, jlha):
        self.build = os.path.abspath(build)
        self.state = os.path.abspath(state)
        self.prefix = os.path.join(self.state, "prefix")
        self.home = os.path.join(self.state, "home")
        self.stub = os.path.join(self.build, "win", "kivosfx-stub.exe")
        self.tool = os.path.join(self.build, "kivosfx")
        self.windows_tool = os.path.join(self.build, "win", "kivosfx.exe")
        here = os.path.join(self.build, "tests", "wine")
        self.robot = os.path.join(here, "kivo-robot.exe")
        self.marker = os.path.join(here, "kivo-marker.exe")
        self.planted = os.path.join(here, "kivo-planted.dll")
        self.lhagen = os.path.join(lhagen or os.path.join(self.build, "tests", "java"), "LhaGen.class")
        self.jlha = jlha or "/usr/share/java/jlha.jar"
        self.screenshots = os.path.join(here, "screenshots")
        self.fixtures = None
        self.display = None
        self.locale = japanese_locale()
        # Set for a while by a case that runs the programs in another locale.
        self.other_locale = None

    def require(self):
        for program in ("wine", "wineserver", "wineboot", "Xvfb"):
            if not shutil.which(program):
                raise Skip(f"{program} is not installed")
        for path in (self.stub, self.tool, self.robot, self.marker, self.planted):
            if not os.path.exists(path):
                raise Skip(f"{path} has not been built")

    def env(self):
        env = dict(os.environ)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", HOME=self.home, TZ="UTC",
                   # No desktop menu entries for our links, no .NET or Gecko installers.
                   WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d")
        env.pop("WINEARCH", None)
        if self.other_locale:
            env.update(LANG=self.other_locale, LC_ALL=self.other_locale)
        elif self.locale:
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
        # Wine's own fonts (Debian's fonts-wine) where every program of the
        # prefix finds them, as Windows has them: Marlett draws the caption's
        # buttons (without it the close box reads "r"), Tahoma is the English
        # dialog's face (without it a Japanese font stands in, and its
        # backslash is a yen sign).
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        for name in ("marlett.ttf", "tahoma.ttf", "tahomabd.ttf"):
            source = os.path.join("/usr/share/wine/fonts", name)
            if os.path.exists(source):
                os.makedirs(fonts, exist_ok=True)
                shutil.copy(source, fonts)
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
        folder = os.path.join(self.state, "steps")
        os.makedirs(folder, exist_ok=True)
        script = os.path.join(folder, f"{time.monotonic_ns()}.txt")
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
        # --unchecked: the stub's own handling of damaged entries and unknown
        # methods is under test here, so build must let such archives through.
        result = subprocess.run([self.wine.tool, "build", "-o", out, "--stub", self.wine.stub, "--unchecked",
                                 "--archive", archive, *build_args], capture_output=True, text=True)
        check(result.returncode == 0, f"kivosfx build failed: {result.stderr}")
        check(os.path.getsize(out) >= os.path.getsize(self.wine.stub) + os.path.getsize(archive),
              "the built program holds no archive")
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

    def run_stub(self, program, steps=None, timeout=90, args=()):
        """Starts the program with `args` on its command line, runs the
        robot's steps against it, and returns (exit status, robot output)."""
        stub = subprocess.Popen(["wine", program, *args], cwd=self.cwd, env=self.wine.env(),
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


def check_file(path, data, mtime, size=None):
    """The file holds `data` (or, with data None, `size` zero bytes) and
    carries the entry's time."""
    check(os.path.isfile(path), f"{path} was not extracted")
    if data is None:
        check_equal(os.path.getsize(path), size, f"size of {path}")
        with open(path, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                check(block.count(0) == len(block), f"{path} holds other bytes than zeros")
    else:
        with open(path, "rb") as f:
            check(f.read() == data, f"{path} has other contents")
    check_equal(int(os.stat(path).st_mtime), mtime, f"time of {path}")


def check_no_links(case):
    links = case.links()
    check(not any(links.values()), f"shortcuts were made: {links}")
