"""Test archives for the end-to-end cases: stored entries with level-2
headers written here (so a large or damaged entry costs no encoder), and
compressed ones from the independent Java encoder (LhaGen on libjlha-java)."""
import os
import shutil
import struct
import subprocess

from checks import check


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


class RawBytes:
    """Bytes written into the archive as they are, in place of an entry."""

    def __init__(self, data):
        self.bytes = data


def level2_header(method, name, size, crc, mtime, directory="", raw_name=False, declared=None):
    """A level-2 header for stored data; names use '/' between folders
    (with raw_name, `name` is bytes that go into the name field whole; with
    declared, the 64-bit sizes' extension says the entry makes that many
    bytes from `size` stored ones)."""
    extensions = b""
    name_bytes = name if raw_name else name.encode("utf-8")
    if name_bytes:
        extensions += struct.pack("<HB", 3 + len(name_bytes), 0x01) + name_bytes
    if directory:
        folder = directory.encode("utf-8").replace(b"/", b"\xff")
        if not folder.endswith(b"\xff"):
            folder += b"\xff"
        extensions += struct.pack("<HB", 3 + len(folder), 0x02) + folder
    if declared is not None:
        extensions += struct.pack("<HBQQ", 19, 0x42, size, declared)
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


def unreadable_header(name=b"strange.bin"):
    """A level-0 header whose tail after the name is 21 bytes long, a layout
    that no header level has: the reader reports it and stops there."""
    body = b"-lh0-" + struct.pack("<IIIBB", 0, 0, 0, 0x20, 0) + bytes([len(name)]) + name + b"\0"
    return bytes([len(body), sum(body) & 0xFF]) + body


def raw_entry(name, data, mtime, method="-lh0-"):
    """One entry whose name bytes go into the header as they are (separators,
    dots and all), with its data stored, or given as it is for a method
    nothing decodes."""
    return RawBytes(level2_header(method, name, len(data), crc16(data), mtime, raw_name=True) + data)


def declared_entry(name, declared, mtime):
    """A stored entry of no data whose header declares `declared` bytes:
    more than any volume here has free, seen before anything is written."""
    return RawBytes(level2_header("-lh0-", name, 0, 0, mtime, declared=declared))


def wrapping_entry(name, mtime):
    """A stored entry whose 64-bit compressed size brings the next header
    back onto its own: where its data start plus that size wraps round to
    where the header starts."""
    header = level2_header("-lh0-", name, 0, 0, mtime, declared=0)
    field = header.index(b"\x42" + bytes(16)) + 1
    wrapped = (1 << 64) - len(header)
    return RawBytes(header[:field] + struct.pack("<Q", wrapped) + header[field + 8:])


def write_archive(path, entries):
    """entries: (path, data bytes or Zeros, mtime), or (path ending in '/',
    None, mtime) for a folder. Stored data (-lh0-) with level-2 headers."""
    with open(path, "wb") as out:
        for entry_path, data, mtime in entries:
            if isinstance(data, RawBytes):
                out.write(data.bytes)
                continue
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


def java_archive(case, wine, entries, name, mtime, encoding=None):
    """An archive from the independent Java encoder, or None when Java or the
    generator is missing: entries are (method, level, name, data), every one
    with the time `mtime`; names are stored in `encoding`."""
    if not shutil.which("java") or not os.path.exists(wine.lhagen) or not os.path.exists(wine.jlha):
        return None
    args = ["java", "-cp", wine.jlha + ":" + os.path.dirname(wine.lhagen), "LhaGen",
            case.path(name), "--time", str(mtime), "--tz", "UTC"]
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
