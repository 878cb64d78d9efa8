#!/usr/bin/env python3
"""Crash capture of the Windows bundle under Wine.

Each crash kind of the stand-in's scenario language, run in turn: the exit
code, exactly one new dump and report, the dump's streams and the report's
fields, at most five crashes kept, the next start mentioning the previous
crash once. Then a clean start mentions the last crash, the start after it
nothing, and a crash whose folder cannot be created still ends promptly.

Environment: ROOT (source tree), BUNDLE (the bundle folder), LAUNCHER
(launcher.exe), VERSION (the product's version text). Needs the project's
wineserver and an X display, as the other bundle tests do.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone

ROOT = os.environ["ROOT"]
BUNDLE = os.environ["BUNDLE"]
LAUNCHER = os.environ["LAUNCHER"]
VERSION = os.environ["VERSION"]
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
PREFIX = os.environ.setdefault("WINEPREFIX",
                               os.path.join(ROOT, "build", "wineprefix"))

KEPT = 5
NO_EXCEPTION = 0x40000015  # the code a dump carries for abort()
# (directive, exit code, kind in the report, exception code in the dump,
#  module the report names or None where the handler's own frame is named)
CASES = [
    ("access-violation", 0xC0000005, "access-violation", 0xC0000005,
     "flutter_windows.dll"),
    ("illegal-instruction", 0xC000001D, "illegal-instruction", 0xC000001D,
     "flutter_windows.dll"),
    ("divide-by-zero", 0xC0000094, "divide-by-zero", 0xC0000094,
     "flutter_windows.dll"),
    ("stack-overflow", 0xC00000FD, "stack-overflow", 0xC00000FD,
     "flutter_windows.dll"),
    ("abort", 3, "abort", NO_EXCEPTION, None),
    # Caught where the throw is raised, before its thrower's std::terminate.
    ("terminate", 3, "terminate", 0x20474343, None),
    ("invalid-parameter", 0xC0000417, "invalid-parameter", 0xC0000417, None),
    # Linked statically by mingw, a module's pure virtual slots hold the
    # address of an undefined weak symbol: the call jumps to address 0.
    ("pure-virtual", 0xC0000005, "access-violation", 0xC0000005, "unknown"),
]
WARNING = "WARNING: The previous run ended in a crash: "


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def local_app_data():
    users = [d for d in glob.glob(os.path.join(PREFIX, "drive_c", "users", "*"))
             if not d.endswith("/Public")]
    return os.path.join(users[0], "AppData", "Local")


PRODUCT = os.path.join(local_app_data(), "vellmaris")
CRASHES = os.path.join(PRODUCT, "Crashes")


def run(work, scenario):
    """Runs the bundle with a scenario; returns (exit code, exit time in ms
    since 1970, standard output lines, seconds taken)."""
    started = time.monotonic()
    result = subprocess.run(
        [WINE_RUN, LAUNCHER, "--report-exit",
         windows_path(os.path.join(BUNDLE, "vellmaris.exe")),
         "--scenario=" + scenario],
        cwd=work, capture_output=True, timeout=120)
    taken = time.monotonic() - started
    err = result.stderr.decode("utf-8", "replace")
    exit_line = re.search(r"^exit ([0-9A-F]{8}) (\d+)\r?$", err, re.M)
    if not exit_line:
        fail("no exit line from the launcher: " + err)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    return (int(exit_line.group(1), 16), int(exit_line.group(2)),
            out.splitlines(), taken)


def crashes():
    """Base names of the crashes in the folder, oldest first."""
    if not os.path.isdir(CRASHES):
        return []
    return sorted({os.path.splitext(name)[0] for name in os.listdir(CRASHES)})


class Minidump:
    """The streams of a minidump that the test reads."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"MDMP":
            fail(path + ": no minidump signature")
        count, directory = struct.unpack_from("<II", self.data, 8)
        self.streams = {}
        for i in range(count):
            kind, size, rva = struct.unpack_from("<III", self.data,
                                                 directory + 12 * i)
            self.streams[kind] = (rva, size)

    def stream(self, kind, name):
        if kind not in self.streams:
            fail("the dump has no %s stream" % name)
        return self.streams[kind][0]

    def exception(self):
        """(thread id, exception code) of the exception stream."""
        at = self.stream(6, "exception")
        thread, _, code = struct.unpack_from("<III", self.data, at)
        return thread, code

    def threads(self):
        at = self.stream(3, "thread list")
        count, = struct.unpack_from("<I", self.data, at)
        return {struct.unpack_from("<I", self.data, at + 4 + 48 * i)[0]
                for i in range(count)}

    def modules(self):
        at = self.stream(4, "module list")
        count, = struct.unpack_from("<I", self.data, at)
        names = []
        for i in range(count):
            name_rva, = struct.unpack_from("<I", self.data,
                                           at + 4 + 108 * i + 20)
            length, = struct.unpack_from("<I", self.data, name_rva)
            name = self.data[name_rva + 4:name_rva + 4 + length]
            names.append(name.decode("utf-16-le").split("\\")[-1].lower())
        return names


def read_report(path):
    fields = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(": ")
            fields[key] = value
    return fields


def check_crash(case, base, exit_time):
    """Checks the dump and report of one crash; returns (dump size, ms from
    the crash to the process's end)."""
    directive, _, kind, code, module = case
    report = read_report(os.path.join(CRASHES, base + ".txt"))
    dump_path = os.path.join(CRASHES, base + ".dmp")
    dump = Minidump(dump_path)
    thread, dump_code = dump.exception()
    if dump_code != code:
        fail("%s: dump code %08X, wanted %08X" % (directive, dump_code, code))
    if str(thread) != report.get("thread"):
        fail("%s: dump thread %d, report %s" % (directive, thread, report))
    if thread not in dump.threads():
        fail("%s: crashing thread %d not in the thread list" % (directive,
                                                               thread))
    names = dump.modules()
    for wanted in ("vellmaris.exe", "flutter_windows.dll"):
        if wanted not in names:
            fail("%s: module list without %s: %s" % (directive, wanted, names))
    expected = {"version": VERSION, "kind": kind, "code": "0x%08X" % code,
                "dump": base + ".dmp"}
    if module:
        expected["module"] = module
    for key, value in expected.items():
        if report.get(key) != value:
            fail("%s: report %s is %r, wanted %r" % (directive, key,
                                                     report.get(key), value))
    if not re.fullmatch(r"0x[0-9A-F]+", report.get("offset", "")):
        fail("%s: report offset %r" % (directive, report.get("offset")))
    crashed = datetime.strptime(report["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
    crashed_ms = int(crashed.replace(tzinfo=timezone.utc).timestamp() * 1000)
    return os.path.getsize(dump_path), exit_time - crashed_ms


def mentioned(lines):
    return [line[len(WARNING):] for line in lines if line.startswith(WARNING)]


def report_path(base):
    """The report's path as the host names it."""
    user = os.path.basename(os.path.dirname(os.path.dirname(local_app_data())))
    return ("C:\\users\\%s\\AppData\\Local\\vellmaris\\Crashes\\%s.txt" %
            (user, base))


def main():
    work = tempfile.mkdtemp(prefix="vellmaris-crash-")
    try:
        shutil.rmtree(PRODUCT, ignore_errors=True)
        for case in CASES:
            with open(os.path.join(work, case[0] + ".scenario"), "w") as f:
                f.write("crash %s\n" % case[0])
        shutil.copy(os.path.join(ROOT, "shell", "tests", "close.scenario"),
                    work)

        print("%-20s %-10s %10s %14s" % ("kind", "exit code", "dump bytes",
                                         "crash to exit"))
        previous = None
        longest_run = 0.0
        for case in CASES:
            before = crashes()
            exit_code, exit_time, lines, taken = run(work,
                                                     case[0] + ".scenario")
            longest_run = max(longest_run, taken)
            if exit_code != case[1]:
                fail("%s: exit code %08X, wanted %08X" % (case[0], exit_code,
                                                          case[1]))
            new = sorted(set(crashes()) - set(before))
            if len(new) != 1:
                fail("%s: %d new crashes" % (case[0], len(new)))
            base = new[0]
            kept = sorted(before + new)[-KEPT:]
            if crashes() != kept:
                fail("%s: crashes kept %s, wanted %s" % (case[0], crashes(),
                                                         kept))
            wanted_files = {base + ext for ext in (".dmp", ".txt", ".new")}
            if not wanted_files <= set(os.listdir(CRASHES)):
                fail("%s: files %s" % (case[0], os.listdir(CRASHES)))
            # The start mentioned the crash before it, and only that one.
            said = mentioned(lines)
            wanted = [report_path(previous)] if previous else []
            if said != wanted:
                fail("%s: mentioned %s, wanted %s" % (case[0], said, wanted))
            size, crash_to_exit = check_crash(case, base, exit_time)
            if not 0 <= crash_to_exit < 8000:
                fail("%s: %d ms from the crash to the exit" % (case[0],
                                                               crash_to_exit))
            print("%-20s 0x%08X %10d %11d ms" % (case[0], exit_code, size,
                                                 crash_to_exit))
            previous = base

        exit_code, _, lines, _ = run(work, "close.scenario")
        if exit_code != 0 or mentioned(lines) != [report_path(previous)]:
            fail("clean start: exit %d, mentioned %s" % (exit_code,
                                                        mentioned(lines)))
        exit_code, _, lines, _ = run(work, "close.scenario")
        if exit_code != 0 or mentioned(lines):
            fail("second clean start: exit %d, mentioned %s" %
                 (exit_code, mentioned(lines)))

        # A file where the product's folder should be: nothing can be
        # written, and the crash still ends the process promptly.
        shutil.rmtree(PRODUCT)
        open(PRODUCT, "w").close()
        exit_code, _, _, taken = run(work, "access-violation.scenario")
        if exit_code != 0xC0000005:
            fail("unwritable folder: exit code %08X" % exit_code)
        if taken > longest_run + 5:
            fail("unwritable folder: %.1f s, a crash run took at most %.1f s" %
                 (taken, longest_run))
        print("unwritable folder: exit 0x%08X after %.1f s" % (exit_code,
                                                              taken))
    finally:
        if os.path.isfile(PRODUCT):
            os.remove(PRODUCT)
        shutil.rmtree(PRODUCT, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    print("PASS: crash capture")


if __name__ == "__main__":
    main()
