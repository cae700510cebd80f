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
the programs under test are missing (CTest reports that as skipped); with
--require-all (the build's KIVO_REQUIRE_ALL_TESTS) whatever is missing is a
failure instead.
Screenshots go to BUILD/tests/wine/screenshots, and also to the folder in
KIVO_SCREENSHOT_DIR when that is set.
"""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean of caches

from archives import (RawBytes, crc16, Zeros, damage, declared_entry, java_archive, raw_entry, unreadable_header,
                      wrapping_entry,
                      write_archive)
from checks import Failure, Skip, check, check_equal
from wine_session import (Case, Display, Wine, check_file, check_no_links, english_locale, same_path,
                          windows_path)
import windows_tool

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
FOLDER_LABEL = "解凍先ﾌｫﾙﾀﾞ(&F):"
CANNOT_MAKE_FOLDER = "フォルダを作成できません"
NO_ROOM = "空き容量が足りません"
DAMAGED_FORMAT = "ファイル {} が壊れています。"
RESERVED_FORMAT = "{} を解凍できません。Windows では使用できない名前です。"
ABORT_TEXT = "中止"
STOP_QUESTION = "解凍を中止しますか? ここまでに解凍したファイルは削除されます。"
STOPPED_REMOVED = "解凍を中止しました。 この解凍で作成したファイルとフォルダは削除しました。"
FAILED_REMOVED = "解凍できませんでした。 この解凍で作成したファイルとフォルダは削除しました。"
FINISHED_FORMAT = "{} に解凍しました。"
USAGE_TEXT = "[/S] [/D=フォルダ] /S\t確認なしで解凍 /D=\t解凍先 (最後に指定)"

# The same windows in English, for every UI language but Japanese.
ENGLISH = {
    "dialog": {1001: "B&rowse...", 1002: "Add to the Start &menu", 1003: "Create a &desktop shortcut",
               1004: "Add to Send &To", 1: "OK", 2: "Cancel"},
    "folder_label": "Destination &folder:",
    "abort": "Cancel",
    "stop_question": "Stop the installation? The files installed so far will be removed.",
    "usage": "[/S] [/D=folder] /S\tInstall without asking /D=\tDestination folder (last on the line)",
    "finished": "Installed in {}.",
}

# Exit statuses of the setup.
EXIT_CANCELLED = 3
EXIT_ABORTED = 4


def messages(output):
    """The texts of the message boxes the robot read, a line break (which
    it prints as spaces) as one space."""
    return [re.sub(" +", " ", text) for text in output.values.get("message.text", [])]

# Option byte -> (checked, enabled) of its box in the dialog.
BOX_STATES = {3: (1, 1), 2: (1, 0), 1: (0, 1), 0: (0, 0)}
BOXES = {"start_menu": 1002, "desktop": 1003, "send_to": 1004}

# Modification times (even seconds, as the MS-DOS format needs).
TIME_A = 1_000_000_000
TIME_B = 1_234_567_890
TIME_C = 1_600_000_000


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
    # The large entry keeps the progress window up long enough to be read.
    program = case.sfx(small_entries() + [("zeros.bin", Zeros(256 << 20), TIME_C)], "--no-settings")
    os.remove(case.path("test.lzh"))
    # A dialog would wait for a click that never comes: the run must end by
    # itself, with only the robot watching.
    status, output = case.run_stub(program, ["wait-main", "wait-gone"])
    os.remove(program)
    check_equal(status, 0, "exit status")
    check_equal(output.get("main.caption"), "Kivo SFX", "progress window caption")
    check_small_entries(case.cwd)
    check_file(os.path.join(case.cwd, "zeros.bin"), None, TIME_C, size=256 << 20)
    os.remove(os.path.join(case.cwd, "zeros.bin"))
    check_no_links(case)


def case_methods(wine):
    """Compressed entries from an independent encoder, every method and
    header level that both it and our engine handle."""
    case = Case(wine, "methods")
    text = b"".join(b"line %d of a compressible text, " % i + b"abc" * (i % 7) + b"\n"
                    for i in range(4000))
    # Every method the Java library writes as other LHA programs read it,
    # and -lh3-, whose single position codes it writes as they should be.
    candidates = [("-lh0-", 0), ("-lh1-", 1), ("-lh3-", 2), ("-lh4-", 2), ("-lh5-", 0), ("-lh5-", 1),
                  ("-lh5-", 2), ("-lh6-", 2), ("-lh7-", 1), ("-lzs-", 2), ("-lz5-", 2)]
    chosen = [(method, level, f"{method.strip('-')}-l{level}.txt", text) for method, level in candidates]
    # Long runs of one byte make blocks of a single code.
    chosen.append(("-lh3-", 2, "lh3-run.bin", b"\x41" * 20000))
    if wine.locale:
        # With a Japanese locale Wine's ANSI code page is 932, as on a
        # Japanese Windows: Shift_JIS names in level 0 and 1 headers must
        # come out as the same characters.
        chosen += [("-lh5-", 0, "日本語の名前.txt", text[:5000]),
                   ("-lh6-", 1, "ソフト表示.txt", text[:3000])]
    archive = java_archive(case, wine, chosen, "methods.lzh", TIME_B, encoding="MS932")
    if archive is None:
        raise Skip("java or LhaGen is missing")
    program = case.sfx(None, "--no-settings", archive=archive)
    status, _ = case.run_stub(program)
    check_equal(status, 0, "exit status")
    for method, level, name, data in chosen:
        check_file(os.path.join(case.cwd, name), data, TIME_B)


def case_windows_lh2(wine):
    """-lh2-, the one method no encoder here makes, from an archive made on
    Windows by another LHA library."""
    case = Case(wine, "windows_lh2")
    archive = os.path.join(wine.data, "license-lh2.lzh")
    if not os.path.exists(archive):
        raise Skip(f"{archive} is missing")
    program = case.sfx(None, "--no-settings", archive=archive)
    status, _ = case.run_stub(program)
    check_equal(status, 0, "exit status")
    path = os.path.join(case.cwd, "LICENSE.MIT")
    check(os.path.isfile(path), "LICENSE.MIT was not extracted")
    with open(path, "rb") as f:
        data = f.read()
    check_equal((len(data), crc16(data)), (2853, 0xD157), "size and CRC-16 of LICENSE.MIT")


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


def wait_for_marker(root, destination):
    """The run file leaves marker.txt where it started: the destination."""
    marker_file = os.path.join(root, "marker.txt")
    deadline = time.monotonic() + 30
    while not os.path.exists(marker_file) and time.monotonic() < deadline:
        time.sleep(0.2)
    check(os.path.exists(marker_file), "the run file was not opened")
    time.sleep(0.5)
    with open(marker_file, encoding="utf-8") as f:
        started_in = f.read().splitlines()[0]
    check(same_path(started_in, destination), f"the run file started in {started_in}")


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

    wait_for_marker(root, destination)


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
        "dump-dialog", "click 1", "wait-message", "answer-message 1", "wait-gone"])
    check_equal(status, 0, "exit status")
    # No run step: the last word says where the files went.
    check_equal(output.get("message.caption"), title, "caption of the last message")
    check_equal(messages(output), [FINISHED_FORMAT.format(typed)], "last message")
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
    """Cancel, and folders that cannot be made: nothing is extracted. A
    folder that cannot be made is said with the folder and the system's
    reason, and the dialog stays with the folder as typed: cancelled then,
    the program ends with the cancel's own status; given a folder that can
    be made, it installs there."""
    table = [
        # (name, typed folder or None to keep the proposed one, then another folder or None: cancel)
        ("cancel", None, None),
        ("no_such_drive", "Q:\\NoSuchDrive\\Kivo", None),
        ("empty_folder", "", None),
        # Longer than the system takes: refused, never cut to a shorter folder.
        ("too_long", "C:\\KivoNotInstalled\\" + "x" * 300, None),
        ("corrected", "Q:\\NoSuchDrive\\Kivo", "C:\\KivoNotInstalled\\Corrected"),
    ]
    for name, typed, corrected in table:
        case = Case(wine, "not_installed_" + name)
        case.clear_links()
        default = "C:\\KivoNotInstalled\\" + name
        shutil.rmtree(wine.unix_path("C:\\KivoNotInstalled"), ignore_errors=True)
        program = case.sfx(small_entries(), "--title", "Not installed", "--folder", default,
                           "--target", "readme.txt", "--start-menu", "3", "--desktop", "3",
                           "--send-to", "3")
        steps = ["wait-dialog Not installed"]
        if typed is not None:
            steps += [f"set-text 1000 {typed}", "click 1", "wait-message", "answer-message 1", "sleep 300",
                      "dump-dialog"]
        steps += [f"set-text 1000 {corrected}", "click 1"] if corrected else ["click 2"]
        status, output = case.run_stub(program, [*steps, "answer-all 1"])
        check_equal(status, 0 if corrected else EXIT_CANCELLED, f"{name}: exit status")
        if typed is not None:
            text = messages(output)[0]
            check(text.startswith(CANNOT_MAKE_FOLDER), f"{name}: message {text!r}")
            rest = text[len(CANNOT_MAKE_FOLDER):]
            check(typed in rest, f"{name}: the message does not name the folder: {text!r}")
            check(rest.replace(typed, "", 1).strip(), f"{name}: the message gives no reason: {text!r}")
            # The dialog is still there, with what was typed.
            check_equal(output.control(1000, "text"), typed, f"{name}: folder after the message")
        if corrected:
            check_small_entries(wine.unix_path(corrected))
            check(not os.path.exists(wine.unix_path(default)), f"{name}: the default folder was made")
            continue
        check("main.caption" not in output.values, f"{name}: the progress window was shown")
        check(not os.path.exists(wine.unix_path("C:\\KivoNotInstalled")), f"{name}: a folder was made")
        check_equal(os.listdir(case.cwd), [], f"{name}: files in the current folder")
        check_no_links(case)


def case_no_room(wine):
    """An archive that declares more than the volume has free: nothing is
    made, not even the folder. The dialog says so with the folder, the size
    needed and the size free, and stays for another folder (cancelled then:
    status 3); /S ends with status 2."""
    declared = (1 << 50) + 5
    for name, args, steps in (
            ("dialog", [], ["wait-dialog No room", "click 1", "wait-message", "answer-message 1", "sleep 300",
                            "dump-dialog", "click 2", "wait-gone"]),
            ("silent", ["/S"], None)):
        case = Case(wine, "no_room_" + name)
        case.clear_links()
        destination = "C:\\KivoNoRoom\\" + name
        shutil.rmtree(wine.unix_path("C:\\KivoNoRoom"), ignore_errors=True)
        # First an entry that would fit: without the check it would be written.
        entries = [("small.txt", b"small", TIME_A), ("huge.bin", declared_entry("huge.bin", 1 << 50, TIME_B), 0)]
        program = case.sfx(entries, "--title", "No room", "--folder", destination, "--target", "small.txt",
                           "--start-menu", "3", "--send-to", "3")
        status, output = case.run_stub(program, steps, args=args)
        check_equal(status, EXIT_CANCELLED if steps else 2, f"{name}: exit status")
        if output:
            # The robot gives the lines joined by spaces.
            text = output.get("message.text")
            sizes = r"必要 1\.00 PB、空き ([1-9][0-9]*(\.[0-9]+)? [KMGTP]B|[1-9][0-9]* B)"
            check(re.fullmatch(rf"{NO_ROOM}\s+{re.escape(destination)}\s+{sizes}", text), f"{name}: message {text!r}")
            check_equal(output.control(1000, "text"), destination, f"{name}: folder after the message")
        check(not os.path.exists(wine.unix_path("C:\\KivoNoRoom")), f"{name}: a folder was made")
        check_equal(os.listdir(case.cwd), [], f"{name}: files in the current folder")
        check_no_links(case)


# How long a stopped run may take to end, from the click to the end of the
# process: about a second, with room for a loaded machine. A bound on
# stopping at all, not a figure of speed.
STOP_BOUND_MS = 5000


def stop_and_time(case, program, title, stop_step, label):
    """Accepts the dialog, stops the run (`stop_step`) once the progress
    window shows `label` and answers yes to the question that follows, and
    returns the exit status, the robot's output and the milliseconds from
    the answer to the end of the process (the last message answered at once)."""
    status, output = case.run_stub(program, [
        f"wait-dialog {title}", "click 1", "wait-main", f"wait-label {label}", "sleep 300",
        "read-main", f"capture window {windows_path(case.path('progress.bmp'))}", stop_step,
        "wait-message", f"capture window {windows_path(case.path('question.bmp'))}", "answer-message 6",
        "wait-message 60000", "answer-message 1", "wait-gone 60000", "wait-exit 60000"], timeout=180)
    check_equal(messages(output), [STOP_QUESTION, STOPPED_REMOVED], "the question and the last word")
    check_equal(output.get("message.caption"), title, "caption of the messages")
    return status, output, int(output.get("exit.ms"))


def stopping_case(wine, name, stop_step, existing):
    """A large entry is stopped while it is written, and the question
    answered yes: nothing of the run stays (the file written before, the
    partial one, the folder made for them), no shortcut or run step
    follows, and the status says that the user stopped it. With `existing`
    the destination was there, with a file of its own and an older
    first.txt: the folder and that file stay, and first.txt, replaced, keeps
    its new content."""
    case = Case(wine, name)
    case.clear_links()
    title = "Kivo stop " + name
    destination = "C:\\KivoStop\\" + name
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    root = wine.unix_path(destination)
    if existing:
        os.makedirs(os.path.join(root, "sub"))
        for path in ("keep.txt", "first.txt"):
            with open(os.path.join(root, path), "wb") as f:
                f.write(b"there before the run")
    first = b"first entry, complete before the stop\r\n"
    entries = [("first.txt", first, TIME_A), ("large.bin", Zeros(768 << 20), TIME_B),
               ("after.txt", b"never reached", TIME_C)]
    program = case.sfx(entries, "--title", title, "--folder", destination, "--target", "first.txt",
                       "--start-menu", "3", "--desktop", "3", "--send-to", "3", "--run", "first.txt")
    os.remove(case.path("test.lzh"))
    status, output, stop_ms = stop_and_time(case, program, title, stop_step, "large.bin")
    os.remove(program)
    check_equal(status, EXIT_ABORTED, "exit status")
    check(stop_ms <= STOP_BOUND_MS, f"the run ended {stop_ms} ms after the stop")
    check_equal(output.get("main.caption"), title, "progress window caption")
    check_equal(output.get("main.button"), ABORT_TEXT, "abort button text")
    position = int(output.get("main.position"))
    check(0 <= position < 100, f"progress position {position} while the large entry was written")
    if existing:
        check_equal(sorted(os.listdir(root)), ["first.txt", "keep.txt", "sub"], "what is left in the destination")
        check_file(os.path.join(root, "first.txt"), first, TIME_A)
    else:
        check(not os.path.exists(root), f"left after the stop: {list(os.walk(root))}")
    check_no_links(case)
    return case


def case_abort(wine):
    """"中止" pressed during a large entry, into a folder that was there."""
    stopping_case(wine, "abort", "click-abort", existing=True)


def case_abort_declined(wine):
    """"中止" pressed and the question answered no: the run goes on to the
    end, and a clean run without a run step ends with where it went."""
    case = Case(wine, "abort_declined")
    case.clear_links()
    title = "Kivo go on"
    destination = "C:\\KivoGoOn"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    entries = [("first.txt", b"first", TIME_A), ("large.bin", Zeros(768 << 20), TIME_B), ("after.txt", b"after", TIME_C)]
    program = case.sfx(entries, "--title", title, "--folder", destination)
    os.remove(case.path("test.lzh"))
    status, output = case.run_stub(program, [
        f"wait-dialog {title}", "click 1", "wait-main", "wait-label large.bin", "click-abort", "wait-message",
        "answer-message 7", "wait-message 60000", "answer-message 1", "wait-gone"], timeout=180)
    os.remove(program)
    check_equal(status, 0, "exit status")
    check_equal(messages(output), [STOP_QUESTION, FINISHED_FORMAT.format(destination)], "messages")
    root = wine.unix_path(destination)
    check_file(os.path.join(root, "after.txt"), b"after", TIME_C)
    check_file(os.path.join(root, "large.bin"), None, TIME_B, size=768 << 20)
    shutil.rmtree(root)


def case_close(wine):
    """The window closed during a large entry ends like the abort button,
    here in a folder the run made."""
    stopping_case(wine, "close", "close-main", existing=False)


def case_stop_many_entries(wine):
    """Stopped among many entries with little or no data each, where the
    run looks at the stop between entries only: it ends within the bound
    (taking away the thousands of entries made, which the question before
    the stop shows were made while it ran), as stopped (status 4), and
    without shortcuts."""
    count = 20000
    table = [
        # name, stop, entries: the folders, or the files whose data is empty.
        ("folders", "click-abort", [(f"many/{i:05d}/", None, TIME_A) for i in range(count)]),
        ("empty_files", "close-main", [(f"many/{i:05d}.txt", b"", TIME_A) for i in range(count)]),
    ]
    for name, stop_step, entries in table:
        case = Case(wine, "stop_many_" + name)
        case.clear_links()
        title = "Kivo many " + name
        destination = "C:\\KivoStopMany\\" + name
        shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
        program = case.sfx([("first.txt", b"first", TIME_A)] + entries, "--title", title, "--folder", destination,
                           "--target", "first.txt", "--start-menu", "3", "--desktop", "3", "--send-to", "3")
        status, _, stop_ms = stop_and_time(case, program, title, stop_step, "many")
        check_equal(status, EXIT_ABORTED, f"{name}: exit status")
        check(stop_ms <= STOP_BOUND_MS, f"{name}: the run ended {stop_ms} ms after the stop")
        check(not os.path.exists(wine.unix_path(destination)), f"{name}: entries left after the stop")
        check_no_links(case)


def case_damaged(wine):
    """A damaged entry: its message, nothing after it, no shortcuts and no
    run step, and what the run had made taken away again, which the last
    message says."""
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
                                             "wait-message", "answer-message 1", "wait-gone"])
    check_equal(status, 1, "exit status")
    check_equal(messages(output), [DAMAGED_FORMAT.format("sub/broken.dat"), FAILED_REMOVED],
                "messages")
    check_equal(output.values.get("message.caption"), ["Damaged", "Damaged"], "captions of the messages")
    case.capture("damaged-entry-message.png", "message.bmp")
    root = wine.unix_path(destination)
    check(not os.path.exists(root), f"left after the failed run: {list(os.walk(root))}")
    check_no_links(case)
    time.sleep(2)
    check(not os.path.exists(os.path.join(root, "marker.txt")), "the run file was opened")


def append_past_the_end(program, tail):
    """kivosfx build refuses a bad archive, so what the case needs goes in
    after a good one, in place of its end mark."""
    with open(program, "r+b") as f:
        f.seek(-1, os.SEEK_END)
        check(f.read(1) == b"\0", "the built program does not end with the archive's end mark")
        f.seek(-1, os.SEEK_END)
        with open(tail, "rb") as extra:
            f.write(extra.read())


def case_unreadable_header(wine):
    """A header that cannot be read ends the archive: the message with the
    setup's caption, the files before it taken away again, and neither
    shortcuts nor the run step (the archive did not end as it should),
    status 1."""
    case = Case(wine, "unreadable_header")
    case.clear_links()
    destination = "C:\\KivoUnreadable"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    with open(wine.marker, "rb") as f:
        marker = f.read()
    program = case.sfx([("run.exe", marker, TIME_A), ("before.txt", b"before", TIME_B)],
                       "--title", "Unreadable", "--folder", destination, "--target", "run.exe",
                       "--start-menu", "0", "--desktop", "0", "--send-to", "2", "--run", "run.exe")
    tail = case.path("tail.lzh")
    write_archive(tail, [("", RawBytes(unreadable_header()), 0), ("after.txt", b"after", TIME_C)])
    append_past_the_end(program, tail)
    status, output = case.run_stub(program, ["wait-dialog Unreadable", "click 1", "wait-message",
                                             "answer-message 1", "wait-message", "answer-message 1", "wait-gone"])
    check_equal(status, 1, "exit status")
    check_equal(output.get("message.caption", 0), "Unreadable", "message caption")
    check_equal(messages(output), ["Unknown header", FAILED_REMOVED], "messages")
    root = wine.unix_path(destination)
    check(not os.path.exists(os.path.join(root, "before.txt")), "the run was not taken back")
    check(not os.path.exists(os.path.join(root, "after.txt")), "entries after the header were read")
    check_no_links(case)
    time.sleep(2)
    check(not os.path.exists(os.path.join(root, "marker.txt")), "the run file was opened")


def case_bare_stub(wine):
    """The stub alone, with neither settings block nor archive behind it:
    start-up fails without a window, and the status says so."""
    case = Case(wine, "bare_stub")
    status, _ = case.run_stub(wine.stub)
    check_equal(status, 1, "exit status")
    check_equal(os.listdir(case.cwd), [], "files in the current folder")


# ---- the windows on the screen -----------------------------------------------

def set_dpi(wine, dpi):
    """The screen's DPI for the programs started from now on (96 is
    Wine's default, kept as no setting at all)."""
    wine.stop()
    key = "HKCU\\Control Panel\\Desktop"
    args = ["/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"] if dpi != 96 else ["/v", "LogPixels", "/f"]
    wine.run(["wine", "reg", "add" if dpi != 96 else "delete", key, *args],
             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wine.stop()


def access_keys(texts):
    keys = []
    for text in texts:
        at = text.replace("&&", "").find("&")
        if at >= 0:
            keys.append(text.replace("&&", "")[at + 1].upper())
    return keys


def check_texts_whole(output, template, dpi):
    """Every text of a template, laid out by the robot with the program's own
    fonts, fits its control as Wine draws it, and would fit it in the
    Windows UI font at its widest."""
    check_equal(int(output.get("measure.dpi")), dpi, f"DPI seen by the robot ({template})")
    texts = {key.split(".")[1]: values[-1] for key, values in output.values.items()
             if key.startswith("measure.") and key.endswith(".text")}
    check(texts, f"no texts measured in template {template}")
    for control, text in texts.items():
        def number(field):
            return int(output.get(f"measure.{control}.{field}"))
        check(number("need") <= number("width"),
              f"{text!r} ({template} at {dpi} DPI) needs {number('need')} pixels, has {number('width')}")
        check(number("textHeight") <= number("height"),
              f"{text!r} ({template} at {dpi} DPI) is {number('textHeight')} pixels high, has {number('height')}")
        check(number("worstUnits") <= number("widthUnits"),
              f"{text!r} ({template}) may need {number('worstUnits')} dialog units in the Windows UI font, "
              f"has {number('widthUnits')}")
    return texts


def case_texts_whole(wine):
    """At 96 and 144 DPI, in Japanese and in English: every label, check box
    and button of the dialog and of the progress window (the file name with
    letters that reach below the line) shows its whole text with its access
    key, the access keys differ, and the windows the program shows are laid
    out as its templates say (so they scale with the DPI). The README's
    pictures come from here."""
    english = english_locale()
    if not english:
        raise Skip("no English locale (scripts/setup.sh makes en_US.UTF-8)")
    languages = (
        # (language, its id in the resources, the locale, the texts, the pictures' suffix)
        ("ja", "411", None, {"dialog": DIALOG_TEXTS, "folder_label": FOLDER_LABEL, "abort": ABORT_TEXT,
                             "stop_question": STOP_QUESTION}, ""),
        ("en", "409", english, ENGLISH, "-en"),
    )
    sizes = {}
    try:
        for language, resource_language, locale, texts, language_suffix in languages:
            wine.other_locale = locale
            # A title of the language (an English Windows links a Japanese
            # font for other texts; the test's English prefix has none).
            title = "Kivo テスト Setup" if language == "ja" else "Kivo Test Setup"
            for dpi, dpi_suffix in ((96, ""), (144, "-144")):
                set_dpi(wine, dpi)
                case = Case(wine, f"texts_whole_{language}_{dpi}")
                case.clear_links()
                destination = "C:\\KivoTexts\\Program"
                shutil.rmtree(wine.unix_path("C:\\KivoTexts"), ignore_errors=True)
                program = case.sfx([("readme.txt", b"texts", TIME_A), ("large_file_name.bin", Zeros(2048 << 20), TIME_B)],
                                   "--title", title, "--folder", destination, "--target", "readme.txt",
                                   "--start-menu", "3", "--desktop", "2", "--send-to", "1")
                os.remove(case.path("test.lzh"))
                measured = case.robot([f"measure 103:{resource_language} {windows_path(program)}"])
                shown = check_texts_whole(measured, "the dialog", dpi)
                check_equal(sorted(shown.values()), sorted([texts["folder_label"], *texts["dialog"].values()]),
                            f"texts of the dialog in {language}")
                keys = access_keys(shown.values())
                check_equal(len(keys), len(set(keys)), f"distinct access keys {keys}")
                dialog_size = (measured.get("measure.clientWidth"), measured.get("measure.clientHeight"))
                measured = case.robot([f"measure 104:{resource_language} {windows_path(program)}"])
                shown = check_texts_whole(measured, "the progress window", dpi)
                check_equal(shown.get("1017"), texts["abort"], f"abort button in {language}")
                main_size = (measured.get("measure.clientWidth"), measured.get("measure.clientHeight"))
                sizes[language, dpi] = int(dialog_size[0])

                status, output = case.run_stub(program, [
                    f"wait-dialog {title}", "dump-dialog", f"capture window {windows_path(case.path('dialog.bmp'))}",
                    "click 1", "wait-main", "wait-label large_file_name.bin", "sleep 300", "read-main",
                    f"capture window {windows_path(case.path('progress.bmp'))}", "click-abort", "wait-message",
                    "answer-message 6", "wait-message 60000", "answer-message 1", "wait-gone 60000"],
                    timeout=180)
                os.remove(program)
                check_equal(status, EXIT_ABORTED, "exit status after the abort")
                check_equal(output.control(-1, "text", 0), texts["folder_label"], f"folder label in {language}")
                for control_id, text in texts["dialog"].items():
                    check_equal(output.control(control_id, "text", 0), text, f"control {control_id} in {language}")
                check_equal(output.get("main.button"), texts["abort"], f"abort button in {language}")
                check_equal(messages(output)[0], texts["stop_question"], f"the question in {language}")
                check_equal((output.get("dialog.clientWidth"), output.get("dialog.clientHeight")), dialog_size,
                            f"client size of the dialog at {dpi} DPI")
                check_equal((output.get("main.clientWidth"), output.get("main.clientHeight")), main_size,
                            f"client size of the progress window at {dpi} DPI")
                case.capture(f"destination-dialog{language_suffix}{dpi_suffix}.png", "dialog.bmp")
                case.capture(f"progress-window{language_suffix}{dpi_suffix}.png", "progress.bmp")
            # Dialog units follow the DPI: the same dialog, about half as
            # large again (the font's own widths round differently at each size).
            ratio = sizes[language, 144] / sizes[language, 96]
            check(1.4 <= ratio <= 1.7, f"{language}: dialog widths {sizes[language, 96]} and "
                                       f"{sizes[language, 144]} at 96 and 144 DPI")
    finally:
        wine.other_locale = None
        set_dpi(wine, 96)


def case_languages(wine):
    """Windows chooses: a Japanese UI gets the Japanese dialog and usage box,
    any other the English ones, each under the setup's title; build
    --language fixes one whatever the UI."""
    english = english_locale()
    if not english or not wine.locale:
        raise Skip("needs both a Japanese and an English locale (scripts/setup.sh makes them)")
    table = [
        # (locale, extra build options, the texts expected)
        (wine.locale, [], "ja"),
        (english, [], "en"),
        (english, ["--language", "ja"], "ja"),
        (wine.locale, ["--language", "en"], "en"),
        (english, ["--language", "auto"], "en"),
    ]
    try:
        for locale, options, language in table:
            wine.other_locale = locale
            case = Case(wine, f"languages_{language}_{'_'.join(options[1:]) or 'auto'}_{locale[:2]}")
            title = "Languages " + language
            program = case.sfx(small_entries(), "--title", title, "--folder", "C:\\KivoLanguages", *options)
            shutil.rmtree(wine.unix_path("C:\\KivoLanguages"), ignore_errors=True)
            status, output = case.run_stub(program, [f"wait-dialog {title}", "dump-dialog", "click 2", "wait-gone"])
            check_equal(status, EXIT_CANCELLED, f"{language}: exit status after cancel")
            expected = DIALOG_TEXTS if language == "ja" else ENGLISH["dialog"]
            for control_id, text in expected.items():
                check_equal(output.control(control_id, "text"), text, f"{language}: control {control_id}")
            status, output = case.run_stub(program, ["wait-message", "answer-message 1", "wait-gone"], args=["/?"])
            check_equal(status, 0, f"{language}: exit status after /?")
            check_equal(output.get("message.caption"), title, f"{language}: caption of the usage box")
            check_equal(messages(output), [USAGE_TEXT if language == "ja" else ENGLISH["usage"]],
                        f"{language}: usage box")
            check(not os.path.exists(wine.unix_path("C:\\KivoLanguages")), f"{language}: something was extracted")
    finally:
        wine.other_locale = None


def inside(rect, area):
    left, top, right, bottom = (int(v) for v in rect.split())
    a_left, a_top, a_right, a_bottom = (int(v) for v in area.split())
    return a_left <= left and a_top <= top and right <= a_right and bottom <= a_bottom


def case_on_screen(wine):
    """Wherever the pointer is when the program starts, the dialog and the
    progress window lie wholly inside the work area, buttons and all."""
    case = Case(wine, "on_screen")
    case.clear_links()
    title = "On screen"
    destination = "C:\\KivoOnScreen"
    program = case.sfx([("large.bin", Zeros(256 << 20), TIME_B)], "--title", title, "--folder", destination)
    os.remove(case.path("test.lzh"))
    width, height = (int(v) for v in case.robot(["where"]).get("screen").split())
    # A program that runs through the whole case keeps Wine's desktop up, so
    # that the pointer is read from the X server, where the test puts it.
    keeper = subprocess.Popen(["wine", wine.robot, windows_path(wine.write_steps(["sleep 600000"]))],
                              env=wine.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        for x, y in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1), (width - 40, height - 60)):
            for _ in range(20):
                wine.screen.move_pointer(x, y)
                time.sleep(0.3)
                try:
                    # Under a heavy load a robot now and then never returns
                    # from Wine's start-up while the pointer moves; that try
                    # is given up, not the case.
                    if case.robot(["where"], timeout=20).get("pointer") == f"{x} {y}":
                        break
                except subprocess.TimeoutExpired:
                    continue
            else:
                raise Failure(f"the pointer could not be put at {x},{y}")
            shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
            status, output = case.run_stub(program, [
                f"wait-dialog {title}", "dump-dialog", "click 1", "wait-main", "read-main", "click-abort",
                "answer-all 6 1 @60000"], timeout=180)
            # The abort only ends the run early: zeros decode so fast that under
            # a heavy load the run may be complete before the click lands.
            check(status in (0, EXIT_ABORTED), f"pointer at {x},{y}: exit status {status} after the abort")
            for window in ("dialog", "main"):
                rect, area = output.get(f"{window}.rect"), output.get(f"{window}.workArea")
                check(inside(rect, area), f"pointer at {x},{y}: the {window} window at {rect}, outside {area}")
    finally:
        keeper.kill()


# ---- the command line: /S, /D=, /? -------------------------------------------

def silent_program(case, wine, destination, entries=None, run="run.exe"):
    """A setup whose options want a Start-menu and a Send To link (not a
    desktop one) and whose run file leaves a marker when opened."""
    with open(wine.marker, "rb") as f:
        marker = f.read()
    entries = entries if entries is not None else small_entries() + [("run.exe", marker, TIME_A)]
    return case.sfx(entries, "--title", "Silent", "--folder", destination, "--target", "run.exe",
                    "--start-menu", "2", "--desktop", "1", "--send-to", "3", "--run", run)


def case_silent(wine):
    """/S: no dialog and nothing that waits for a person; the settings'
    folder, the links the option bytes want, no run step, status 0."""
    case = Case(wine, "silent")
    case.clear_links()
    destination = "C:\\KivoSilent\\Default"
    shutil.rmtree(wine.unix_path("C:\\KivoSilent"), ignore_errors=True)
    program = silent_program(case, wine, destination)
    status, _ = case.run_stub(program, args=["/S"], timeout=60)
    check_equal(status, 0, "exit status")
    root = wine.unix_path(destination)
    check_small_entries(root)
    links = case.links()
    check_equal(links["commonPrograms"] + links["programs"], ["run.lnk"], "Start menu links")
    check_equal(links["commonDesktop"], [], "desktop links")
    check_equal(links["sendTo"], ["run.lnk"], "Send To links")
    time.sleep(2)
    check(not os.path.exists(os.path.join(root, "marker.txt")), "the run file was opened")


def case_silent_folder(wine):
    """/S /D=PATH: the folder from the command line, spaces and all, written
    last and unquoted as installers take it, or quoted as shells pass it."""
    # Wine quotes an argument that holds spaces: split at the spaces, the
    # line reaches the program as a person would have typed it; whole, in
    # quotes as a shell would pass it.
    for name, args in (("plain", ["/S", "/D=C:\\Kivo", "Silent\\Chosen", "Folder"]),
                       ("quoted", ["/S", "/D=C:\\Kivo Silent\\Chosen Folder"])):
        case = Case(wine, "silent_folder_" + name)
        case.clear_links()
        shutil.rmtree(wine.unix_path("C:\\Kivo Silent"), ignore_errors=True)
        program = silent_program(case, wine, "C:\\KivoSilent\\NotThis")
        status, _ = case.run_stub(program, args=args, timeout=60)
        check_equal(status, 0, f"{name}: exit status")
        check_small_entries(wine.unix_path("C:\\Kivo Silent\\Chosen Folder"))
        check(not os.path.exists(wine.unix_path("C:\\KivoSilent\\NotThis")), f"{name}: the settings' folder was made")


def case_folder_option(wine):
    """/D=PATH without /S: the dialog proposes that folder, and the last
    word says where the files went (built with --no-finish-message, nothing
    is said)."""
    case = Case(wine, "folder_option")
    case.clear_links()
    chosen = "C:\\KivoOption\\From Command Line"
    shutil.rmtree(wine.unix_path("C:\\KivoOption"), ignore_errors=True)
    program = case.sfx(small_entries(), "--title", "Folder option", "--folder", "C:\\KivoOption\\Default")
    status, output = case.run_stub(program, ["wait-dialog Folder option", "dump-dialog", "click 1", "answer-all 1"],
                                   args=["/D=" + chosen])
    check_equal(status, 0, "exit status")
    check_equal(messages(output), [FINISHED_FORMAT.format(chosen)], "last message")
    check_equal(output.control(1000, "text"), chosen, "proposed folder")
    check_small_entries(wine.unix_path(chosen))
    shutil.rmtree(wine.unix_path("C:\\KivoOption"))
    program = case.sfx(small_entries(), "--title", "Folder option", "--folder", "C:\\KivoOption\\Default",
                       "--no-finish-message")
    status, output = case.run_stub(program, ["wait-dialog Folder option", "click 1", "wait-gone"],
                                   args=["/D=" + chosen])
    check_equal(status, 0, "--no-finish-message: exit status")
    check_equal(messages(output), [], "--no-finish-message: messages")
    check_small_entries(wine.unix_path(chosen))


def case_browse(wine):
    """The browse button opens the folder browser with a button that makes
    a new folder; browsing makes nothing. (Where it opens is not checked:
    Wine 8's browser stops at My Computer when it is told the folder to
    select, so the proposed folder is left to Windows.)"""
    case = Case(wine, "browse")
    existing = "C:\\KivoBrowse\\Existing"
    shutil.rmtree(wine.unix_path("C:\\KivoBrowse"), ignore_errors=True)
    os.makedirs(wine.unix_path(existing))
    program = case.sfx(small_entries(), "--title", "Browse", "--folder", existing + "\\Not\\Yet")
    status, output = case.run_stub(program, ["wait-dialog Browse", "browse-ok", "click 2", "wait-gone"])
    check_equal(status, EXIT_CANCELLED, "exit status")
    buttons = output.values.get("browser.button", [])
    check(len(buttons) == 3, f"the browser's buttons {buttons}: none makes a new folder")
    check_equal(os.listdir(wine.unix_path("C:\\KivoBrowse")), ["Existing"], "folders made by browsing")
    check_equal(os.listdir(wine.unix_path(existing)), [], "folders made by browsing")
    shutil.rmtree(wine.unix_path("C:\\KivoBrowse"))


def case_relative_folder(wine):
    """A relative folder is resolved once, below the folder the program was
    started from: the files, the shortcuts' target and the run step all use
    that one folder, never one relative to another (/D=rel once made
    rel\\rel and started rel\\rel\\rel\\run.exe)."""
    with open(wine.marker, "rb") as f:
        marker = f.read()
    for name, args, steps in (("dialog", ["/D=rel"], ["wait-dialog Relative", "click 1", "wait-gone"]),
                              ("silent", ["/S", "/D=rel"], None)):
        case = Case(wine, "relative_folder_" + name)
        case.clear_links()
        folders = case.special_folders()
        program = case.sfx(small_entries() + [("bin/", None, TIME_A), ("bin/run.exe", marker, TIME_A)],
                           "--title", "Relative", "--folder", "C:\\KivoRelativeDefault", "--target",
                           "bin\\run.exe", "--send-to", "2", "--run", "bin\\run.exe")
        # A planted program where a second resolution would look for it.
        os.makedirs(os.path.join(case.cwd, "rel", "rel", "bin"))
        shutil.copy(wine.marker, os.path.join(case.cwd, "rel", "rel", "bin", "run.exe"))
        status, _ = case.run_stub(program, steps, args=args)
        check_equal(status, 0, f"{name}: exit status")
        root = os.path.join(case.cwd, "rel")
        check_small_entries(root)
        check(sorted(os.listdir(os.path.join(case.cwd, "rel", "rel"))) == ["bin"] and
              os.listdir(os.path.join(case.cwd, "rel", "rel", "bin")) == ["run.exe"],
              f"{name}: something was written into rel\\rel")
        destination = windows_path(root)
        link = case.read_links([folders["sendTo"] + "\\run.lnk"])[0]
        check(same_path(link["path"], destination + "\\bin\\run.exe"), f"{name}: link target {link['path']}")
        check(same_path(link["workdir"], destination), f"{name}: link folder {link['workdir']}")
        if name == "dialog":
            wait_for_marker(root, destination)
        time.sleep(2)
        check(not os.path.exists(os.path.join(case.cwd, "rel", "rel", "marker.txt")) and
              not os.path.exists(os.path.join(case.cwd, "rel", "rel", "bin", "marker.txt")),
              f"{name}: the planted program was started")


def case_usage(wine):
    """/?: a short usage box, nothing else."""
    case = Case(wine, "usage")
    program = case.sfx(small_entries(), "--title", "Usage", "--folder", "C:\\KivoUsage")
    shutil.rmtree(wine.unix_path("C:\\KivoUsage"), ignore_errors=True)
    status, output = case.run_stub(program, ["wait-message", "answer-message 1", "wait-gone"], args=["/?"])
    check_equal(status, 0, "exit status")
    text = output.get("message.text") or ""
    check("/S" in text and "/D=" in text, f"usage text {text!r}")
    check(not os.path.exists(wine.unix_path("C:\\KivoUsage")), "something was extracted")


def case_silent_failures(wine):
    """In silent mode a failure ends the program at once with its status,
    what the run made taken away without a word: 1 for a damaged archive
    (no links), 2 for a folder that cannot be made, 1 for an entry whose
    size would take the archive round in a circle."""
    case = Case(wine, "silent_failures")
    case.clear_links()
    destination = "C:\\KivoSilentDamaged"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    broken = b"DAMAGED-SILENT:" + bytes(range(100))
    write_archive(case.path("test.lzh"), [("good.txt", b"good", TIME_A), ("broken.dat", broken, TIME_B)])
    damage(case.path("test.lzh"), broken)
    program = case.sfx(None, "--title", "Silent damaged", "--folder", destination, "--target", "good.txt",
                       "--start-menu", "2", "--send-to", "2")
    status, _ = case.run_stub(program, args=["/S"], timeout=60)
    check_equal(status, 1, "damaged: exit status")
    check(not os.path.exists(wine.unix_path(destination)), "damaged: the run was not taken back")
    check_no_links(case)
    program = case.sfx(small_entries(), "--title", "Silent no folder", "--folder", "C:\\KivoX")
    status, _ = case.run_stub(program, args=["/S", "/D=Q:\\NoSuchDrive\\Kivo"], timeout=60)
    check_equal(status, 2, "no folder: exit status")
    # An entry whose size takes the next header back onto its own: the
    # archive ends there as damaged instead of going round for ever.
    destination = "C:\\KivoSilentWrap"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    program = case.sfx([("before.txt", b"before", TIME_A)], "--title", "Silent wrap", "--folder", destination,
                       "--target", "before.txt", "--start-menu", "2", "--send-to", "2")
    tail = case.path("wrap.lzh")
    write_archive(tail, [("", wrapping_entry("loop.bin", TIME_B), 0), ("after.txt", b"after", TIME_C)])
    append_past_the_end(program, tail)
    status, _ = case.run_stub(program, args=["/S"], timeout=60)
    check_equal(status, 1, "wrapping size: exit status")
    check(not os.path.exists(wine.unix_path(destination)), "wrapping size: the run was not taken back")
    check_no_links(case)


# ---- hostile archives -------------------------------------------------------

def case_hostile_names(wine):
    """Names that cleaning once turned into absolute paths, drives and UNC
    shares: everything stays inside the destination."""
    case = Case(wine, "hostile_names")
    destination = "C:\\KivoHostile\\dest"
    shutil.rmtree(wine.unix_path("C:\\KivoHostile"), ignore_errors=True)
    names = [b"....//....//KivoEscaped1.txt", b".../..//KivoEscaped2.txt", b". //KivoEscaped3.txt",
             b".. \\KivoEscaped4.txt", b"...\\\\host\\share\\KivoEscaped5.txt",
             b"C:\\KivoEscaped6.txt", b"..\\..\\KivoEscaped7.txt", b"\\\\server\\share\\KivoEscaped8.txt"]
    entries = [(f"e{i}", raw_entry(name, name, TIME_A), 0) for i, name in enumerate(names)]
    write_archive(case.path("test.lzh"), [(p, data, t) for p, data, t in entries])
    program = case.sfx(None, "--no-settings")
    os.makedirs(wine.unix_path(destination))
    # Without a settings block the program extracts into its current folder.
    stub = subprocess.run(["wine", program], cwd=wine.unix_path(destination), env=wine.env(), timeout=60,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check_equal(stub.returncode, 0, "exit status")
    for i in range(1, len(names) + 1):
        leaked = [wine.unix_path(f"C:\\KivoEscaped{i}.txt"), wine.unix_path(f"C:\\KivoHostile\\KivoEscaped{i}.txt")]
        for path in leaked:
            check(not os.path.exists(path), f"written outside the destination: {path}")
    inside = []
    for top, _, files in os.walk(wine.unix_path(destination)):
        inside += files
    check_equal(len(inside), len(names), f"files inside the destination: {inside}")


def case_windows_names(wine):
    """Entry names Windows would take for a device or cannot hold: each is
    said with its own message naming it, nothing is written for it (not
    even through a device), the entries after it are still tried (each
    such name is said), and the run ends with status 1, neither links nor
    run step, and what it made taken away again; /S the same without a
    word."""
    with open(wine.marker, "rb") as f:
        marker = f.read()
    # (stored name, as the message names it)
    table = [
        (b"NUL", "NUL"),
        (b"com1.log", "com1.log"),
        (b"a|b", "a|b"),
        (b"docs/CONIN$", "docs/CONIN$"),
        (b"lpt9 .txt", "lpt9 .txt"),
    ]
    entries = [("run.exe", marker, TIME_A), ("docs/", None, TIME_A)]
    for index, (stored, _) in enumerate(table):
        entries += [(f"r{index}", raw_entry(stored, b"reserved name %d\r\n" % index, TIME_B), 0),
                    (f"after{index}.txt", b"after %d" % index, TIME_C)]
    good = ["after%d.txt" % i for i in range(len(table))] + ["docs", "run.exe"]
    for mode, args, steps in (
            ("dialog", [], ["wait-dialog Names", "click 1"] +
             ["wait-message", "answer-message 1"] * (len(table) + 1) + ["wait-gone"]),
            ("silent", ["/S"], None)):
        case = Case(wine, "windows_names_" + mode)
        case.clear_links()
        destination = "C:\\KivoNames\\" + mode
        shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
        write_archive(case.path("test.lzh"), entries)
        program = case.sfx(None, "--title", "Names", "--folder", destination, "--target", "run.exe",
                           "--start-menu", "3", "--desktop", "3", "--send-to", "3", "--run", "run.exe")
        status, output = case.run_stub(program, steps, args=args)
        check_equal(status, 1, f"{mode}: exit status")
        if output:
            check_equal(messages(output),
                        [RESERVED_FORMAT.format(shown) for _, shown in table] + [FAILED_REMOVED], f"{mode}: messages")
        root = wine.unix_path(destination)
        check(not os.path.exists(root), f"{mode}: left after the failed run: {list(os.walk(root))}")
        check_no_links(case)
        time.sleep(2)
        check(not os.path.exists(os.path.join(root, "marker.txt")), f"{mode}: the run file was opened")


def settings_block(title, folder, target, options, run, name, program_files=0):
    """A settings block as another tool may write it: nothing here is checked."""
    def text(value):
        data = value.encode("utf-16-le")
        return bytes([len(data) // 2]) + data
    return (b"\x01" + text(title) + bytes([program_files]) + text(folder) + text(target) + bytes(options) +
            text(run) + text(name))


def lay_out_setup(stub, block, archive):
    """The stub, the settings block right behind it and the archive, with the
    stub's setup record (the first bytes of its .kivo section) pointing at
    the block."""
    pe = struct.unpack_from("<I", stub, 0x3C)[0]
    sections, optional = struct.unpack_from("<H", stub, pe + 6)[0], struct.unpack_from("<H", stub, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        header = table + 40 * i
        if stub[header:header + 8] == b".kivo\0\0\0":
            record = struct.unpack_from("<I", stub, header + 20)[0]
            break
    else:
        raise AssertionError("the stub has no setup record")
    check_equal(stub[record:record + 8], b"KivoSFX\x1a", "the setup record's magic")
    at = (len(stub) + 7) // 8 * 8
    head = bytearray(stub + bytes(at - len(stub)))
    struct.pack_into("<I", head, record + 8, at)
    return bytes(head) + block + archive


def handmade_program(case, wine, entries, block):
    """A setup program put together byte by byte (kivosfx build refuses what
    these settings say)."""
    write_archive(case.path("test.lzh"), entries)
    with open(wine.stub, "rb") as f:
        stub = f.read()
    program = case.path("setup.exe")
    with open(program, "wb") as out, open(case.path("test.lzh"), "rb") as archive:
        out.write(lay_out_setup(stub, block, archive.read()))
    return program


def case_settings_paths(wine):
    """Paths in the settings are places inside the destination: a run file,
    a shortcut target or a shortcut name that would lead out of it drops its
    step (the program runs nothing, makes no link); a folder below Program
    Files stays below it; a clean path is used as cleaned, so the run step
    opens the file that was extracted."""
    with open(wine.marker, "rb") as f:
        marker = f.read()
    folders = wine.special_folders()
    program_files = folders["programFiles"]
    outside = "C:\\KivoRT"
    # (name, folder, program files, target, options, run, shortcut name, links wanted, run step wanted, where)
    table = [
        ("run_climbs", "C:\\KivoRT\\app", 0, "bin\\run.exe", (2, 0, 0), "..\\run.exe", "", True, False,
         "C:\\KivoRT\\app"),
        ("run_absolute", "C:\\KivoRT\\app", 0, "", (0, 0, 0), "C:\\KivoRT\\run.exe", "", False, False,
         "C:\\KivoRT\\app"),
        ("target_climbs", "C:\\KivoRT\\app", 0, "..\\run.exe", (2, 2, 2), "", "evil", False, False,
         "C:\\KivoRT\\app"),
        ("name_climbs", "C:\\KivoRT\\app", 0, "bin\\run.exe", (2, 2, 2), "",
         "..\\..\\..\\..\\..\\..\\..\\KivoRT2\\evil", False, False, "C:\\KivoRT\\app"),
        ("name_in_startup", "C:\\KivoRT\\app", 0, "bin\\run.exe", (2, 0, 0), "", "StartUp\\x", False, False,
         "C:\\KivoRT\\app"),
        # Names Windows takes for a device: the run step would open it, a link
        # would point at it.
        ("run_device", "C:\\KivoRT\\app", 0, "bin\\run.exe", (2, 0, 0), "NUL", "", True, False,
         "C:\\KivoRT\\app"),
        ("target_device", "C:\\KivoRT\\app", 0, "com1.txt", (2, 2, 2), "", "", False, False,
         "C:\\KivoRT\\app"),
        ("name_device", "C:\\KivoRT\\app", 0, "bin\\run.exe", (2, 2, 2), "", "aux", False, False,
         "C:\\KivoRT\\app"),
        ("folder_out_of_program_files", "..\\..\\KivoRT4\\escaped", 1, "", (0, 0, 0), "", "", False, False,
         program_files + "\\KivoRT4\\escaped"),
        ("clean_paths", "C:\\KivoRT\\app", 0, "bin//run.exe", (0, 0, 2), "bin/run.exe", "", True, True,
         "C:\\KivoRT\\app"),
    ]
    for name, folder, pf, target, options, run, link_name, links_wanted, run_wanted, where in table:
        case = Case(wine, "settings_paths_" + name)
        case.clear_links()
        for path in (outside, "C:\\KivoRT2", "C:\\KivoRT4", program_files + "\\KivoRT4"):
            shutil.rmtree(wine.unix_path(path), ignore_errors=True)
        # The program a raw setting would reach, beside the destination, and
        # a folder where a climbing shortcut name would land.
        os.makedirs(wine.unix_path(outside))
        os.makedirs(wine.unix_path("C:\\KivoRT2"))
        shutil.copy(wine.marker, os.path.join(wine.unix_path(outside), "run.exe"))
        entries = [("readme.txt", b"settings paths", TIME_A), ("bin/", None, TIME_A), ("bin/run.exe", marker, TIME_A),
                   ("run.exe", marker, TIME_A)]
        program = handmade_program(case, wine, entries, settings_block("Paths", folder, target, options, run,
                                                                       link_name, pf))
        status, _ = case.run_stub(program, ["wait-dialog Paths", "click 1", "answer-all 1"])
        check_equal(status, 0, f"{name}: exit status")
        root = wine.unix_path(where)
        check_file(os.path.join(root, "bin", "run.exe"), marker, TIME_A)
        links = case.links()
        found = [n for names in links.values() for n in names]
        if links_wanted:
            check(found, f"{name}: no link was made")
            for key in ("commonPrograms", "commonDesktop", "sendTo"):
                for link in case.read_links([folders[key] + "\\" + n for n in links[key]]):
                    check(same_path(link["path"], where + "\\bin\\run.exe"), f"{name}: link target {link['path']}")
        else:
            check_equal(found, [], f"{name}: links")
        startup = wine.unix_path(folders["commonPrograms"] + "\\StartUp")
        check(not os.path.exists(os.path.join(startup, "x.lnk")), f"{name}: a link in the Startup folder")
        check_equal(os.listdir(wine.unix_path("C:\\KivoRT2")), [], f"{name}: files in C:\\KivoRT2")
        check(not os.path.exists(wine.unix_path("C:\\KivoRT4")), f"{name}: C:\\KivoRT4 was made")
        if run_wanted:
            wait_for_marker(root, where)
        time.sleep(2)
        check(not os.path.exists(os.path.join(wine.unix_path(outside), "marker.txt")),
              f"{name}: the program beside the destination was started")
        if not run_wanted:
            check(not os.path.exists(os.path.join(root, "marker.txt")) and
                  not os.path.exists(os.path.join(root, "bin", "marker.txt")), f"{name}: a run step ran")


def case_planted_run_file(wine):
    """The run step opens only a file this run extracted: a program of that
    name found in the destination beforehand is never started."""
    case = Case(wine, "planted_run_file")
    case.clear_links()
    destination = "C:\\KivoPlanted"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    os.makedirs(wine.unix_path(destination))
    shutil.copy(wine.marker, os.path.join(wine.unix_path(destination), "run.exe"))
    program = case.sfx(small_entries(), "--title", "Planted", "--folder", destination, "--run", "run.exe")
    status, _ = case.run_stub(program, ["wait-dialog Planted", "click 1", "answer-all 1"])
    check_equal(status, 0, "exit status")
    check_small_entries(wine.unix_path(destination))
    time.sleep(2)
    check(not os.path.exists(os.path.join(wine.unix_path(destination), "marker.txt")), "the planted program was started")


# DLLs that Windows itself loads for what the stub calls (the common
# controls, the folder picker, shell links, the run step) and that are not
# known DLLs on every version. Wine's own DLLs need other ones, which its
# loader's trace names; these are planted too, for what Wine can show.
WINDOWS_DLLS = ("comctl32.dll", "uxtheme.dll", "version.dll", "dwmapi.dll", "propsys.dll", "profapi.dll",
                "userenv.dll", "cryptbase.dll", "windows.storage.dll", "shlwapi.dll", "shcore.dll",
                "explorerframe.dll", "oleaut32.dll", "sspicli.dll", "setupapi.dll", "cfgmgr32.dll")


def loaded_dlls(trace):
    """The DLL names in a trace of Wine's loader (WINEDEBUG=+loaddll)."""
    return {m.group(1).lower() for m in re.finditer(r'Loaded L"(?:[^"]*\\)?([^"\\]+\.dll)"', trace, re.I)}


def case_planted_dlls(wine):
    """A DLL of a system name beside the setup is never loaded: every DLL the
    setup loads here, by import or later (its trace), and those Windows
    loads for it, are planted beside it as a DLL that leaves a mark when it
    is loaded. The setup installs as usual, links included, and no mark is
    left."""
    case = Case(wine, "planted_dlls")
    case.clear_links()
    destination = "C:\\KivoPlantedDlls"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    program = silent_program(case, wine, destination)
    env = wine.env()
    env["WINEDEBUG"] = "+loaddll"
    traced = subprocess.run(["wine", program, "/S"], cwd=case.cwd, env=env, capture_output=True, timeout=90)
    check_equal(traced.returncode, 0, "exit status of the traced run")
    names = loaded_dlls(traced.stderr.decode("utf-8", "replace"))
    check({"kernel32.dll", "user32.dll", "comctl32.dll", "ole32.dll", "shell32.dll"} <= names,
          f"the trace lacks DLLs the setup loads: {sorted(names)}")
    names |= set(WINDOWS_DLLS)
    # The mark is there when the DLL is loaded: a copy loaded on purpose.
    control = case.path("control")
    os.makedirs(control)
    shutil.copy(wine.planted, os.path.join(control, "kivo-control.dll"))
    output = case.robot([f"load-library {windows_path(os.path.join(control, 'kivo-control.dll'))}"])
    check_equal(output.get("loaded"), "1", "the planted DLL loaded on purpose")
    check(os.path.exists(os.path.join(control, "kivo-control.dll.loaded")), "the planted DLL leaves no mark")

    shutil.rmtree(wine.unix_path(destination))
    case.clear_links()
    folder = os.path.dirname(program)
    for name in names:
        shutil.copy(wine.planted, os.path.join(folder, name))
    try:
        status, _ = case.run_stub(program, args=["/S"], timeout=60)
    except subprocess.TimeoutExpired:
        status = "still running after 60 s"  # what a DLL without the functions it stands for does
    marks = sorted(name for name in os.listdir(folder) if name.endswith(".loaded"))
    check_equal(marks, [], "planted DLLs that were loaded")
    check_equal(status, 0, "exit status")
    check_small_entries(wine.unix_path(destination))
    links = case.links()
    check_equal(links["commonPrograms"] + links["programs"], ["run.lnk"], "Start menu links")
    check_equal(links["sendTo"], ["run.lnk"], "Send To links")


def case_unsupported_method(wine):
    """An entry of a method nothing here decodes: a message naming it, the
    other entries still tried, no links and no run step, status 1, and what
    the run made taken away again."""
    case = Case(wine, "unsupported_method")
    case.clear_links()
    destination = "C:\\KivoUnsupported"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    with open(wine.marker, "rb") as f:
        marker = f.read()
    entries = [("run.exe", marker, TIME_A), ("new.bin", raw_entry(b"new.bin", b"x" * 50, TIME_B, "-lh8-"), 0),
               ("after.txt", b"after", TIME_C)]
    write_archive(case.path("test.lzh"), entries)
    program = case.sfx(None, "--title", "Unsupported", "--folder", destination, "--target", "run.exe",
                       "--send-to", "2", "--run", "run.exe")
    status, output = case.run_stub(program, ["wait-dialog Unsupported", "click 1", "wait-message",
                                             "answer-message 1", "wait-message", "answer-message 1", "wait-gone"])
    check_equal(status, 1, "exit status")
    check_equal(messages(output), ["ファイル new.bin は対応していない圧縮形式です: -lh8-", FAILED_REMOVED],
                "messages")
    root = wine.unix_path(destination)
    check(not os.path.exists(root), f"left after the failed run: {list(os.walk(root))}")
    check_no_links(case)
    time.sleep(2)
    check(not os.path.exists(os.path.join(root, "marker.txt")), "the run file was opened")


# ---- archives we write ------------------------------------------------------

def case_created_archive(wine):
    """An archive made by `kivosfx create` from a folder with Japanese,
    accented, emoji and nested names, an empty file and folder, data that
    does not shrink and an entry above the in-memory limit: the stub
    extracts every file with its bytes, name and time, and nothing else."""
    case = Case(wine, "created_archive")
    text = b"".join(b"line %d of the created archive\r\n" % i for i in range(3000))
    entries = [
        ("readme.txt", b"Kivo SFX created archive\r\n", TIME_A),
        ("empty.txt", b"", TIME_B),
        ("empty folder/", None, TIME_C),
        ("noise.bin", bytes((i * 7919 + (i >> 3) * 104729) % 251 for i in range(20000)), TIME_A),
        ("large.txt", text * 20, TIME_B),
        ("日本語フォルダ/", None, TIME_A),
        ("日本語フォルダ/ソフト表示.txt", text[:5000], TIME_B),
        ("日本語フォルダ/ネスト/", None, TIME_B),
        ("日本語フォルダ/ネスト/深い階層/", None, TIME_C),
        ("日本語フォルダ/ネスト/深い階層/データ.bin", bytes(range(256)) * 30, TIME_C),
        ("Café crème/", None, TIME_C),
        ("Café crème/naïve résumé.txt", b"accents", TIME_A),
        ("with space/", None, TIME_A),
        ("with space/smile \U0001F600.txt", b"emoji", TIME_B),
    ]
    src = case.path("src")
    for path, data, _ in entries:
        target = os.path.join(src, *path.rstrip("/").split("/"))
        if data is None:
            os.makedirs(target, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
    for path, _, mtime in reversed(entries):
        os.utime(os.path.join(src, *path.rstrip("/").split("/")), (mtime, mtime))
    archive = case.path("created.lzh")
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    made = subprocess.run([wine.tool, "create", "-o", archive, "-C", src, "."], env=env, capture_output=True,
                          text=True)
    check(made.returncode == 0, f"the archive was not made: {made.stderr}")
    program = case.sfx(None, "--no-settings", archive=archive)
    status, _ = case.run_stub(program)
    check_equal(status, 0, "exit status")
    for path, data, mtime in entries:
        target = os.path.join(case.cwd, *path.rstrip("/").split("/"))
        if data is None:
            check(os.path.isdir(target), f"folder {path} missing")
        else:
            check_file(target, data, mtime)
    found = sorted(os.path.relpath(os.path.join(top, name), case.cwd).replace(os.sep, "/") + suffix
                   for top, folders, files in os.walk(case.cwd)
                   for names, suffix in ((folders, "/"), (files, "")) for name in names)
    check_equal(found, sorted(path for path, _, _ in entries), "what was extracted")


# ---- identity and signing ------------------------------------------------------

def small_icon(path):
    """An .ico with one 16x16 PNG image, compressed: a few dozen bytes."""
    import struct
    import zlib
    raw = b"".join(b"\0" + bytes((0x33, 0x66, 0xCC, 0xFF)) * 16 for _ in range(16))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(png), 22) + png)


def case_identity_signed(wine):
    """A setup with the five identity options and an icon, signed with a
    throwaway certificate afterwards, installs with /S."""
    for program in ("openssl", "osslsigncode"):
        if not shutil.which(program):
            raise Skip(f"{program} is not installed")
    case = Case(wine, "identity_signed")
    case.clear_links()
    destination = "C:\\KivoSigned"
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    small_icon(case.path("app.ico"))
    program = case.sfx(small_entries(), "--title", "Signed", "--folder", destination, "--product-name", "Kivo",
                       "--product-version", "1.0.0.0", "--company", "Kivo", "--description", "Setup",
                       "--copyright", "(c) Kivo", "--icon", case.path("app.ico"))
    key, cert, signed = case.path("key.pem"), case.path("cert.pem"), case.path("signed.exe")
    for command in (["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                     "-days", "2", "-subj", "/CN=Kivo Wine Test"],
                    ["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Kivo", "-in", program,
                     "-out", signed],
                    ["osslsigncode", "verify", "-CAfile", cert, "-in", signed]):
        result = subprocess.run(command, capture_output=True, text=True)
        check(result.returncode == 0, f"{command[0]} {command[1]} failed: {result.stdout}{result.stderr}")
    status, _ = case.run_stub(signed, args=["/S"], timeout=60)
    check_equal(status, 0, "exit status")
    check_small_entries(wine.unix_path(destination))
    # The dialog comes from the rewritten resource section.
    shutil.rmtree(wine.unix_path(destination), ignore_errors=True)
    status, output = case.run_stub(signed, ["wait-dialog Signed", "dump-dialog", "click 1", "answer-all 1"])
    check_equal(status, 0, "exit status after the dialog")
    check_equal(output.get("dialog.caption", 0), "Signed", "dialog caption")
    check_equal(output.control(1, "text", 0), DIALOG_TEXTS[1], "the OK button")
    check_small_entries(wine.unix_path(destination))


CASES = {
    "no_settings": case_no_settings,
    "methods": case_methods,
    "windows_lh2": case_windows_lh2,
    "install": case_install,
    "changed_choices": case_changed_choices,
    "not_installed": case_not_installed,
    "no_room": case_no_room,
    "abort": case_abort,
    "abort_declined": case_abort_declined,
    "languages": case_languages,
    "texts_whole": case_texts_whole,
    "on_screen": case_on_screen,
    "close": case_close,
    "stop_many_entries": case_stop_many_entries,
    "damaged": case_damaged,
    "unreadable_header": case_unreadable_header,
    "bare_stub": case_bare_stub,
    "silent": case_silent,
    "silent_folder": case_silent_folder,
    "folder_option": case_folder_option,
    "browse": case_browse,
    "relative_folder": case_relative_folder,
    "usage": case_usage,
    "silent_failures": case_silent_failures,
    "hostile_names": case_hostile_names,
    "windows_names": case_windows_names,
    "settings_paths": case_settings_paths,
    "planted_run_file": case_planted_run_file,
    "planted_dlls": case_planted_dlls,
    "unsupported_method": case_unsupported_method,
    "created_archive": case_created_archive,
    "identity_signed": case_identity_signed,
    **windows_tool.CASES,
}


def run_case(wine, name):
    with Display() as display:
        wine.display = display.name
        wine.screen = display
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
    parser.add_argument("--data", help="the project's test data folder (tests/data)")
    parser.add_argument("--require-all", action="store_true",
                        help="a case that cannot run for something missing fails instead of skipping")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    wine = Wine(args.build, args.state or os.path.join(args.build, "tests", "wine", "state"),
                args.lhagen, args.jlha)
    wine.data = args.data or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
    try:
        wine.require()
        if args.require_all and not wine.locale:
            # Without it the dialog's texts do not render and the cases with
            # Japanese names leave them out.
            raise Skip("no ja_JP.UTF-8 locale (scripts/setup.sh makes it)")
        if args.cases == ["setup"]:
            with Display() as display:
                wine.display = display.name
                wine.setup()
            print("1 passed, 0 failed")
            return 0
        if not os.path.isdir(wine.prefix):
            raise Skip("no Wine prefix: run the setup first")
        names = args.cases or list(CASES)
        failed = skipped = 0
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
            except Skip as reason:
                if args.require_all:
                    failed += 1
                    print(f"FAIL {name}: {reason} (KIVO_REQUIRE_ALL_TESTS is on)")
                else:
                    skipped += 1
                    print(f"SKIP {name}: {reason}")
        print(f"{len(names) - failed - skipped} passed, {failed} failed, {skipped} skipped")
        if failed:
            return 1
        return SKIP if skipped == len(names) else 0
    except Skip as reason:
        if args.require_all:
            print(f"FAIL: {reason} (KIVO_REQUIRE_ALL_TESTS is on)")
            return 1
        print(f"SKIP: {reason}")
        return SKIP


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
