#!/usr/bin/env python3
"""Crash capture of the Windows bundle under Wine.

Every crash kind of the stand-in's scenario language, on the main thread and
on a secondary one, two threads at once, a crash while the heap's lock is
held and crashes while a hundred apps' heartbeat passes run, each in a run
of the bundle of its own: the exit code, exactly one new dump and report,
both whole, the crash site named (through scripts/symbolize), the log's last
lines at the report's end, and the time from the crash to the end of the
process (printed; only a bound that proves no hang is checked). Each start
mentions the crash before it once. Foreign files in the crash folder (names
of any case, a read-only file and a symbolic link named like ours) are never
deleted and take no place among the five crashes kept. Then: a crash of the
handler itself (the host says so once and a later crash ends it with its
exit code, nothing written), the host ended from outside (a report of the
end without a signal), and a crash whose folder cannot be created.

Environment: ROOT (source tree), BUNDLE (the bundle folder), LAUNCHER
(launcher.exe), VERSION (the product's version text). Needs the project's
wineserver and an X display, as the other bundle tests do.
"""

import glob
import os
import re
import shutil
import signal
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
SYMBOLIZE = os.path.join(ROOT, "scripts", "symbolize")
PREFIX = os.environ.setdefault("WINEPREFIX",
                               os.path.join(ROOT, "build", "wineprefix"))

KEPT = 5
# No crash may take longer than this to end the process: far above what it
# takes on a loaded machine, far below a hang.
NO_HANG_MS = 30000

INITIALIZE = ("send dev.flutter.pigeon.firebase_core_platform_interface."
              "FirebaseCoreHostApi.initializeApp = [\"%s\", #129 [\"key\", "
              "\"1:1:android:c\", \"1\", \"project\"" + ", null" * 10 + "]]")
APP = "vellmaris-crash-test"
# The second initializeApp of one name logs this: a breadcrumb.
BREADCRUMB = ("ERROR: App %s already created, options will not be applied." %
              APP)
PROLOGUE = [INITIALIZE % APP, INITIALIZE % APP]
# A crash on a new thread lets the scenario go on: it waits here. A crash
# that is not caught ends in a normal close, with exit code 0.
WAIT = "sleep 20000"
CLOSE = "close"

AV = 0xC0000005
SITE = r"engine_standin/crash(_win)?\.cc:\d+"
MAIN, SECONDARY = True, False


def case(label, directives, codes, kinds, signal_name, main):
    return {"label": label, "directives": directives, "codes": codes,
            "kinds": kinds, "signal": signal_name, "main": main}


def kind_cases(directive, code, kind, signal_name):
    """The kind on the main thread and on a new one."""
    return [case(directive, ["crash " + directive], {code}, {kind},
                 signal_name, MAIN),
            case("thread " + directive, ["crash thread " + directive, WAIT],
                 {code}, {kind}, signal_name, SECONDARY)]


CASES = (
    kind_cases("access-violation", AV, "access-violation", "exception filter")
    + kind_cases("illegal-instruction", 0xC000001D, "illegal-instruction",
                 "exception filter")
    + kind_cases("divide-by-zero", 0xC0000094, "divide-by-zero",
                 "exception filter")
    # Caught before any frame's handler: under Wine a stack that overflows
    # with small frames ends its thread before the exception filter runs.
    + kind_cases("stack-overflow", 0xC00000FD, "stack-overflow",
                 "vectored handler")
    + kind_cases("stack-overflow 512", 0xC00000FD, "stack-overflow",
                 "vectored handler")
    + kind_cases("abort", 3, "abort", "abort")
    # On the main thread the C runtime's start-up code hands the throw back
    # to the stand-in's own std::terminate, which calls abort(); on a plain
    # thread it reaches the exception filter.
    + [case("terminate", ["crash terminate"], {3}, {"abort"}, "abort", MAIN),
       case("thread terminate", ["crash thread terminate", WAIT], {3},
            {"terminate"}, "exception filter", SECONDARY)]
    # Wine's msvcrt.dll has no invalid-parameter handler to set: its report
    # raises the exception, which the filter sees.
    + kind_cases("invalid-parameter", 0xC0000417, "invalid-parameter",
                 "exception filter")
    # Linked statically by mingw, a module's pure virtual slots hold the
    # address of an undefined weak symbol: the call jumps to address 0.
    + kind_cases("pure-virtual", AV, "access-violation", "exception filter")
    # After the handler's start, which needs the heap (a crash holding its
    # lock before then ends the process after 5 s with nothing written).
    + [dict(row, directives=["sleep 2000"] + row["directives"])
       for row in kind_cases("heap-locked", AV, "access-violation",
                             "exception filter")]
    + [case("two threads at once",
            ["crash thread access-violation", "crash thread divide-by-zero",
             WAIT], {AV, 0xC0000094}, {"access-violation", "divide-by-zero"},
            "exception filter", SECONDARY)]
    # Crashes while the heartbeat passes of 100 new apps run.
    + [case("100 apps' passes %d" % run,
            [INITIALIZE % ("vellmaris-crash-app-%d-%d" % (run, app))
             for app in range(100)] + ["crash access-violation"],
            {AV}, {"access-violation"}, "exception filter", MAIN)
       for run in range(3)])

WARNING = "WARNING: The previous run ended in a crash: "
HANDLER_ENDED = "WARNING: The crash handler ended"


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
HEARTBEATS = os.path.join(local_app_data(), "firebase-heartbeat")
OURS = re.compile(r"crash-\d{8}-\d{6}-\d{3}-\d{1,10}"
                  r"\.(dmp|txt|new|dmp\.tmp|txt\.tmp)")


def start(work, scenario, launcher_options=()):
    """Starts the bundle through the launcher; returns the process and its
    output files."""
    out = open(os.path.join(work, "out"), "w+b")
    err = open(os.path.join(work, "err"), "w+b")
    process = subprocess.Popen(
        [WINE_RUN, LAUNCHER, "--report-exit"] + list(launcher_options) +
        [windows_path(os.path.join(BUNDLE, "vellmaris.exe")),
         "--scenario=" + scenario], cwd=work, stdout=out, stderr=err)
    return process, out, err


def finish(process, out, err):
    """Waits for the run; returns (exit code, exit time in ms since 1970,
    standard output lines)."""
    try:
        process.wait(timeout=120)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("the bundle did not end within 120 s")
    out.seek(0)
    err.seek(0)
    text = err.read().decode("utf-8", "replace")
    exit_line = re.search(r"^exit ([0-9A-F]{8}) (\d+)\r?$", text, re.M)
    if not exit_line:
        fail("no exit line from the launcher: " + text)
    lines = out.read().decode("utf-8", "replace").replace("\r", "")
    out.close()
    err.close()
    return (int(exit_line.group(1), 16), int(exit_line.group(2)),
            lines.splitlines())


def run(work, scenario):
    return finish(*start(work, scenario))


def write_scenario(work, name, directives):
    with open(os.path.join(work, name), "w") as f:
        f.write("\n".join(directives) + "\n")
    return name


def folder_entries():
    return sorted(os.listdir(CRASHES)) if os.path.isdir(CRASHES) else []


def crashes():
    """Our crashes (a report or a dump that is a plain file), oldest first."""
    stems = set()
    for name in folder_entries():
        path = os.path.join(CRASHES, name)
        if (OURS.fullmatch(name) and name.endswith((".txt", ".dmp")) and
                not os.path.islink(path) and os.stat(path).st_mode & 0o222):
            stems.add(name.rsplit(".", 1)[0])
    return sorted(stems, key=lambda s: (s[:25], int(s[26:])))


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
            if rva + size > len(self.data):
                fail("%s: stream %d runs past the end of the file" %
                     (path, kind))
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
    """(fields, breadcrumb lines) of a whole report."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if not (text.startswith("vellmaris crash report\n") and
            text.endswith("\nend of report\n")):
        fail("%s is not a whole report:\n%s" % (path, text))
    lines = text.splitlines()[1:-1]
    fields = {}
    at = 0
    while at < len(lines) and not lines[at].startswith("frames:"):
        key, _, value = lines[at].partition(": ")
        fields[key] = value
        at += 1
    crumbs = next(i for i, line in enumerate(lines)
                  if line.startswith("breadcrumbs: "))
    return fields, lines[crumbs + 1:]


def crash_site(report):
    result = subprocess.run([SYMBOLIZE, report], capture_output=True,
                            text=True)
    if result.returncode != 0:
        fail("symbolize failed on %s: %s" % (report, result.stderr))
    match = re.search(r"^crash site: (.+) at (\S+) \(frame #\d+\)$",
                      result.stdout, re.M)
    return (match.group(1), match.group(2)) if match else (None,
                                                          result.stdout)


def ms_since_1970(report_time):
    crashed = datetime.strptime(report_time, "%Y-%m-%dT%H:%M:%S.%fZ")
    return int(crashed.replace(tzinfo=timezone.utc).timestamp() * 1000)


def check_crash(row, stem, exit_code, exit_time):
    """Checks the dump and report of one crash; returns the table's line."""
    label = row["label"]
    fields, breadcrumbs = read_report(os.path.join(CRASHES, stem + ".txt"))
    dump_path = os.path.join(CRASHES, stem + ".dmp")
    dump = Minidump(dump_path)
    thread, dump_code = dump.exception()
    if str(thread) != fields.get("thread", "").split(" ")[0]:
        fail("%s: dump thread %d, report %s" % (label, thread, fields))
    if thread not in dump.threads():
        fail("%s: crashing thread %d not in the thread list" % (label, thread))
    for wanted in ("vellmaris.exe", "flutter_windows.dll"):
        if wanted not in dump.modules():
            fail("%s: module list without %s" % (label, wanted))
    expected = {"version": VERSION, "signal": row["signal"],
                "exit code": "0x%08X" % exit_code, "dump": stem + ".dmp"}
    for key, value in expected.items():
        if fields.get(key) != value:
            fail("%s: report %s is %r, wanted %r" % (label, key,
                                                     fields.get(key), value))
    if fields.get("kind") not in row["kinds"]:
        fail("%s: report kind %r" % (label, fields.get("kind")))
    if fields.get("thread", "").endswith(" (main)") != row["main"]:
        fail("%s: report thread %r" % (label, fields.get("thread")))
    if dump_code != int(fields["code"], 16):
        fail("%s: dump code %08X, report %s" % (label, dump_code,
                                                fields["code"]))
    function, where = crash_site(os.path.join(CRASHES, stem + ".txt"))
    if function is None or not re.fullmatch(SITE, where):
        fail("%s: the crash site is not named:\n%s" % (label, where))
    if BREADCRUMB not in breadcrumbs:
        fail("%s: breadcrumbs %s" % (label, breadcrumbs))
    crash_to_exit = exit_time - ms_since_1970(fields["time"])
    if not 0 <= crash_to_exit < NO_HANG_MS:
        fail("%s: %d ms from the crash to the exit" % (label, crash_to_exit))
    return "%-24s %-9s 0x%08X %9d  yes  %-9s %-18s %6d ms" % (
        label, "main" if row["main"] else "secondary", exit_code,
        os.path.getsize(dump_path), "%d lines" % len(breadcrumbs),
        function.split("(")[0][-18:], crash_to_exit)


def mentioned(lines):
    return [line[len(WARNING):] for line in lines if line.startswith(WARNING)]


def report_path(stem):
    """The report's path as the host names it."""
    user = os.path.basename(os.path.dirname(os.path.dirname(local_app_data())))
    return ("C:\\users\\%s\\AppData\\Local\\vellmaris\\Crashes\\%s.txt" %
            (user, stem))


# Foreign entries of the crash folder: (name, is a link to a file outside).
# None is ours, so none may be deleted or take a place among the five kept:
# names in another case, names that merely start like ours, a user's note,
# a read-only file and a symbolic link with our exact names (the newest
# names of all, so that taking a place would push a crash of ours out).
FOREIGN = [
    "CRASH-1999-UPPER.TXT", "crash-.dmp", "crash-0000-old.dmp",
    "CRASH-notes.txt", "crash-zzz.txt", "CRASH-29991231-000000-000-1.DMP",
    "crash-29991231-000000-000-2.txt.bak",
]
READ_ONLY = "crash-29991231-000000-000-3.txt"
LINK = "crash-29991231-000000-000-4.dmp"


def plant_foreign_files(outside):
    os.makedirs(CRASHES, exist_ok=True)
    for name in FOREIGN + [READ_ONLY]:
        with open(os.path.join(CRASHES, name), "w") as f:
            f.write("foreign " + name)
    os.chmod(os.path.join(CRASHES, READ_ONLY), 0o444)
    with open(outside, "w") as f:
        f.write("outside the folder")
    os.symlink(outside, os.path.join(CRASHES, LINK))


def check_foreign_files(outside):
    for name in FOREIGN + [READ_ONLY]:
        path = os.path.join(CRASHES, name)
        if not os.path.isfile(path):
            fail("a foreign file was deleted: " + name)
        with open(path) as f:
            if f.read() != "foreign " + name:
                fail("a foreign file was changed: " + name)
    if not os.path.islink(os.path.join(CRASHES, LINK)):
        fail("the link in the folder was deleted")
    if not os.path.isfile(outside):
        fail("the file outside the folder, behind the link, was deleted")


def wine_processes(program):
    """Unix ids of this prefix's processes running `program`."""
    found = set()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode("utf-8", "replace")
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if (argv0.lower().endswith("\\" + program) and
                ("WINEPREFIX=" + PREFIX).encode() in environment):
            found.add(int(pid))
    return found


def wait_for_first_frame(process, out):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None:
        with open(out.name, "rb") as f:
            if re.search(rb"^window ", f.read(), re.M):
                return
        time.sleep(0.05)
    fail("no first frame")


def kill_when_running(process, program, before, within_s, settle_s=0):
    """Ends, with SIGKILL, the process of `program` that the bundle run
    `process` started (one not among `before`)."""
    deadline = time.monotonic() + within_s
    while time.monotonic() < deadline and process.poll() is None:
        started = wine_processes(program) - before
        if started:
            # Once its start is over (a process killed while it starts is
            # one that could not be started).
            time.sleep(settle_s)
            for pid in started:
                os.kill(pid, signal.SIGKILL)
            return
        time.sleep(0.05)
    fail("%s did not start within %d s" % (program, within_s))


def check_no_handler_left(work):
    """Closes the bundle at moments around its first frame, when the handler
    is being started: no handler outlives its host (under Wine, a process
    started while its parent ends can stay half started for good)."""
    before = wine_processes("vellmaris_crash_handler.exe")
    for delay_ms in (0, 25, 50, 100, 200, 400, 800):
        scenario = write_scenario(work, "early-close.scenario",
                                  ["sleep %d" % delay_ms, CLOSE])
        exit_code, _, _ = run(work, scenario)
        if exit_code != 0:
            fail("close after %d ms: exit code %08X" % (delay_ms, exit_code))
    deadline = time.monotonic() + 10
    while (wine_processes("vellmaris_crash_handler.exe") - before and
           time.monotonic() < deadline):
        time.sleep(0.1)
    left = wine_processes("vellmaris_crash_handler.exe") - before
    if left:
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        fail("%d handlers outlived their host" % len(left))
    print("closes around the first frame: no handler left")


def main():
    work = tempfile.mkdtemp(prefix="vellmaris-crash-")
    outside = os.path.join(work, "outside.txt")
    try:
        shutil.rmtree(PRODUCT, ignore_errors=True)
        plant_foreign_files(outside)

        print("%-24s %-9s %-10s %9s  %-4s %-9s %-18s %9s" % (
            "case", "thread", "exit code", "dump B", "rep.", "crumbs",
            "crash site", "to exit"))
        previous = None
        for number, row in enumerate(CASES):
            scenario = write_scenario(work, "case%d.scenario" % number,
                                      PROLOGUE + row["directives"] + [CLOSE])
            before = crashes()
            exit_code, exit_time, lines = run(work, scenario)
            if exit_code not in row["codes"]:
                fail("%s: exit code %08X" % (row["label"], exit_code))
            new = sorted(set(crashes()) - set(before))
            if len(new) != 1:
                fail("%s: %d new crashes" % (row["label"], len(new)))
            stem = new[0]
            kept = (before + new)[-KEPT:]
            if crashes() != kept:
                fail("%s: crashes kept %s, wanted %s" % (row["label"],
                                                         crashes(), kept))
            leftovers = [n for n in folder_entries() if n.endswith(".tmp")]
            if leftovers:
                fail("%s: temporaries left: %s" % (row["label"], leftovers))
            said = mentioned(lines)
            wanted = [report_path(previous)] if previous else []
            if said != wanted:
                fail("%s: mentioned %s, wanted %s" % (row["label"], said,
                                                      wanted))
            print(check_crash(row, stem, exit_code, exit_time))
            sys.stdout.flush()
            previous = stem
        check_foreign_files(outside)

        close = write_scenario(work, "close.scenario", ["close"])
        exit_code, _, lines = run(work, close)
        if exit_code != 0 or mentioned(lines) != [report_path(previous)]:
            fail("clean start: exit %d, mentioned %s" % (exit_code,
                                                        mentioned(lines)))
        exit_code, _, lines = run(work, close)
        if exit_code != 0 or mentioned(lines) or len(crashes()) != KEPT:
            fail("second clean start: exit %d, mentioned %s, crashes %s" %
                 (exit_code, mentioned(lines), crashes()))

        check_no_handler_left(work)

        # The handler itself crashes (here: is killed): the host says so
        # once, runs on, and a crash afterwards ends it with its exit code
        # at once, with nothing written.
        before = folder_entries()
        scenario = write_scenario(work, "handler.scenario",
                                  PROLOGUE + ["sleep 8000",
                                              "crash access-violation"])
        handlers = wine_processes("vellmaris_crash_handler.exe")
        process, out, err = start(work, scenario)
        # Started at the first frame.
        wait_for_first_frame(process, out)
        kill_when_running(process, "vellmaris_crash_handler.exe", handlers, 8,
                          settle_s=3)
        exit_code, _, lines = finish(process, out, err)
        said = [line for line in lines if line.startswith(HANDLER_ENDED)]
        if exit_code != AV or len(said) != 1 or folder_entries() != before:
            fail("handler crash: exit %08X, said %s, folder %s" % (
                exit_code, said, folder_entries()))
        print("handler crash: exit 0x%08X, said once: %s" % (exit_code,
                                                             said[0]))

        # The main thread ended by the system, which no hook sees: the
        # handler writes a dump of what is left and the report of an end
        # without a signal, and ends the host with the thread's exit code.
        before = crashes()
        scenario = write_scenario(work, "thread-ended.scenario",
                                  PROLOGUE + ["sleep 20000", CLOSE])
        exit_code, exit_time, _ = finish(*start(
            work, scenario, ["--end-main-thread-after=4000"]))
        new = sorted(set(crashes()) - set(before))
        if exit_code != 0xDEAD or len(new) != 1:
            fail("main thread ended: exit %08X, new crashes %s" % (exit_code,
                                                                   new))
        fields, breadcrumbs = read_report(os.path.join(CRASHES,
                                                       new[0] + ".txt"))
        Minidump(os.path.join(CRASHES, new[0] + ".dmp")).modules()
        if (fields.get("kind") != "main-thread-ended" or
                fields.get("signal") != "none" or
                fields.get("exit code") != "0x0000DEAD" or
                not fields.get("thread", "").endswith(" (main)") or
                BREADCRUMB not in breadcrumbs):
            fail("main thread ended: report %s %s" % (fields, breadcrumbs))
        print("main thread ended: kind %s, exit 0x%08X, dump %s, %d ms to "
              "exit" % (fields["kind"], exit_code, fields["dump"],
                        exit_time - ms_since_1970(fields["time"])))

        # The host ended from outside, which no hook sees: the handler
        # writes the report of an end without a signal.
        before = crashes()
        scenario = write_scenario(work, "killed.scenario",
                                  PROLOGUE + ["sleep 20000"])
        hosts = wine_processes("vellmaris.exe")
        handlers = wine_processes("vellmaris_crash_handler.exe")
        process, out, err = start(work, scenario)
        time.sleep(3)
        kill_when_running(process, "vellmaris.exe", hosts, 10)
        finish(process, out, err)
        # The handler writes the report after the host has gone.
        deadline = time.monotonic() + NO_HANG_MS / 1000
        while (wine_processes("vellmaris_crash_handler.exe") - handlers and
               time.monotonic() < deadline):
            time.sleep(0.1)
        new = sorted(set(crashes()) - set(before))
        if len(new) != 1:
            fail("host ended from outside: new crashes %s" % new)
        fields, _ = read_report(os.path.join(CRASHES, new[0] + ".txt"))
        # Wine ends the threads before the process: should the handler see
        # the main thread's end long before the process's, it reports that.
        if (fields.get("kind") not in ("process-ended", "main-thread-ended")
                or fields.get("signal") != "none"):
            fail("host ended from outside: report %s" % fields)
        print("host ended from outside: kind %s, exit code %s, dump %s" % (
            fields["kind"], fields["exit code"], fields["dump"]))

        # A file where the product's folder should be: nothing can be
        # written, and the crash still ends the process promptly.
        shutil.rmtree(PRODUCT)
        open(PRODUCT, "w").close()
        scenario = write_scenario(work, "unwritable.scenario",
                                  ["crash access-violation"])
        started = time.monotonic()
        exit_code, _, _ = run(work, scenario)
        taken = time.monotonic() - started
        if exit_code != AV or taken * 1000 > NO_HANG_MS:
            fail("unwritable folder: exit code %08X after %.1f s" % (
                exit_code, taken))
        print("unwritable folder: exit 0x%08X after %.1f s" % (exit_code,
                                                              taken))
    finally:
        if os.path.isfile(PRODUCT):
            os.remove(PRODUCT)
        shutil.rmtree(PRODUCT, ignore_errors=True)
        for path in glob.glob(os.path.join(HEARTBEATS,
                                           "heartbeats-vellmaris-crash-*")):
            os.remove(path)
        shutil.rmtree(work, ignore_errors=True)
    print("PASS: crash capture")


if __name__ == "__main__":
    main()
