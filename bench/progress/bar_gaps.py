#!/usr/bin/env python3
"""Runs a kivosfx command on a pseudo-terminal and says how often its
progress bar moved: the longest time without a new frame, and without a
change of what the frame shows (percent, speed, time left), over the part
of the run between 1% and 99%.

    bar_gaps.py KIVOSFX ARGUMENT...

Prints one line: frames, frames that changed, the two longest gaps in
seconds, the names the bar showed (at most five), and the run's time."""
import os
import pty
import re
import select
import sys
import time

FRAME = re.compile(rb"\r\x1b\[K([^\r\n]*)")


def main():
    argv = sys.argv[1:]
    pid, master = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    start = time.monotonic()
    output = b""
    frames = []  # (seconds, text)
    while True:
        ready, _, _ = select.select([master], [], [], 0.5)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        now = time.monotonic() - start
        before = len(output)
        output += chunk
        # Frames complete in this chunk (a frame ends at the next "\r").
        for match in FRAME.finditer(output, max(0, before - 256)):
            end = match.end()
            if end >= len(output) or output[end:end + 1] not in (b"\r", b"\n"):
                continue
            text = match.group(1).decode("utf-8", "replace")
            if not frames or frames[-1][1] != text or frames[-1][0] < now - 1e-9:
                frames.append((now, text))
    _, status = os.waitpid(pid, 0)
    total = time.monotonic() - start
    seen = {}
    for when, text in frames:
        seen.setdefault(text, when)
    shown = sorted(seen.items(), key=lambda item: item[1])

    def percent(text):
        m = re.match(r"\s*(\d+)%", text)
        return int(m.group(1)) if m else -1

    middle = [(when, text) for text, when in shown if 1 <= percent(text) <= 99]
    gaps = [b[0] - a[0] for a, b in zip(middle, middle[1:])]
    names = []
    for text, _ in shown:
        m = re.search(r"(?:left|/s|\]|%)  (.+)$", text)
        if m and m.group(1) not in names:
            names.append(m.group(1))
    longest = max(range(len(gaps)), key=lambda i: gaps[i]) if gaps else None
    print("exit %d, %.1f s, %d distinct frames between 1%% and 99%%, longest gap %.2f s (after %r), names: %s" % (
        os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1, total, len(middle),
        gaps[longest] if gaps else float("nan"), middle[longest][1] if gaps else "", ", ".join(names[:5])))


if __name__ == "__main__":
    main()
