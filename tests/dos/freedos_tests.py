#!/usr/bin/env python3
"""End-to-end tests of the MS-DOS build of Kestrel on a real DOS: FreeDOS in QEMU.

    tests/dos/freedos_tests.py BUILD_FOLDER SHARED_DOS IMAGE

BUILD_FOLDER holds the DOS build (KESTREL.COM and tests/dos/*.COM), SHARED_DOS the program
of this machine built from tests/dos/shared_dos.cpp, IMAGE the FreeDOS boot floppy (its
kernel and its COMMAND.COM). Each session boots a copy of the floppy with no display and
runs an AUTOEXEC.BAT of its cases, each in a folder of its own on drive A: (written with
mtools, no mounting), then ends QEMU through the isa-debug-exit port (QEXIT); the files are
read back from the floppy and compared as tests/dos/run_tests.py compares DOSBox's. The
cases are those of freedos_cases.txt, each in a session of its own (it may set up drive
B:), and the shared end-to-end cases (tests/shared/end_to_end_cases.txt, with their
@freedos and @dos fields) in a few sessions. Sessions run in parallel, each under a time
limit. KESTREL_DOS_TESTS=REGEX runs only the cases whose names match it; KESTREL_DOS_KEEP=1
keeps the session folders. Exits non-zero when a case fails.
"""
import concurrent.futures
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import run_tests

HERE = os.path.dirname(os.path.abspath(__file__))
HELPERS = run_tests.HELPERS + ["QEXIT", "NOTREADY"]
SESSION_SECONDS = 30
SHARED_SESSIONS = 3
# Boots without the 2-second F5/F8 wait: the CONFIG block at offset 2 of KERNEL.SYS holds
# the drive-assignment report (offset 0Bh) and SkipConfigSeconds (0Ch, -1: no wait).
KERNEL_PATCH = {0x0B: 0x00, 0x0C: 0xFF}
CONFIG_SYS = b"FILES=20\r\nBUFFERS=20\r\nSHELL=A:\\COMMAND.COM A:\\ /E:1024 /P\r\n"


def mtools(*arguments):
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


def second_floppy(folder, kind, files):
    """Drive B: of a case: a formatted floppy with the case's B: files (read-only for
    "read-only"), or none for "empty"."""
    if kind == "empty":
        return None
    image = os.path.join(folder, "B.IMG")
    subprocess.run(["mkfs.fat", "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    for name, data in files:
        local = os.path.join(folder, "b-" + name.replace("\\", "-"))
        open(local, "wb").write(data)
        mtools("mcopy", "-i", image, local, "::" + name)
    return image


def run_session(work, name, batch, layout, drive_b=("", []), timeout=SESSION_SECONDS):
    """Boots FreeDOS once with the batch lines as its AUTOEXEC.BAT and the local folders of
    layout (name on A: -> folder) copied to A:; gives QEMU's status and the session folder,
    whose A/ and B/ hold the floppies' files afterwards."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    image = os.path.join(folder, "A.IMG")
    shutil.copy(IMAGE, image)
    os.chmod(image, 0o644)
    kernel = os.path.join(folder, "KERNEL.SYS")
    mtools("mcopy", "-i", image, "::KERNEL.SYS", kernel)
    data = bytearray(open(kernel, "rb").read())
    for offset, value in KERNEL_PATCH.items():
        data[offset] = value
    open(kernel, "wb").write(data)
    open(os.path.join(folder, "CONFIG.SYS"), "wb").write(CONFIG_SYS)
    lines = ["@ECHO OFF", "A:\\T\\SETCLOCK 12 21 1994 10 00 00"] + batch + ["CD \\", "A:\\T\\QEXIT 0"]
    open(os.path.join(folder, "AUTOEXEC.BAT"), "wb").write("\r\n".join(lines).encode("latin-1") + b"\r\n")
    mtools("mcopy", "-o", "-i", image, kernel, os.path.join(folder, "CONFIG.SYS"),
           os.path.join(folder, "AUTOEXEC.BAT"), os.path.join(BUILD, "KESTREL.COM"), "::")
    mtools("mcopy", "-s", "-i", image, TOOLS, "::T")
    for target, source in layout.items():
        mtools("mcopy", "-s", "-i", image, source, "::" + target)
    kind, files = drive_b
    command = ["qemu-system-i386", "-display", "none", "-nodefaults", "-vga", "std", "-m", "4",
               "-drive", "if=floppy,index=0,format=raw,file=" + image, "-boot", "a",
               "-rtc", "base=1994-12-21T10:00:00", "-serial", "null",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
    if kind:
        b_image = second_floppy(folder, kind, files)
        command += ["-drive", "if=floppy,index=1" + (",format=raw,file=" + b_image if b_image else "") +
                    (",readonly=on" if kind == "read-only" else "")]
    started = time.monotonic()
    status = run_qemu(command, folder, timeout)
    seconds = time.monotonic() - started
    os.makedirs(os.path.join(folder, "A"))
    mtools("mcopy", "-s", "-n", "-i", image, "::*", os.path.join(folder, "A"))
    if kind and kind != "empty":
        os.makedirs(os.path.join(folder, "B"))
        mtools("mcopy", "-s", "-n", "-i", os.path.join(folder, "B.IMG"), "::*", os.path.join(folder, "B"))
    return status, folder, seconds


def run_qemu(command, folder, timeout):
    """Runs QEMU until the session ends itself; a session that hangs has its text screen
    saved (HUNG.TXT, through QMP) before it is ended, and gives 124."""
    qmp = os.path.join(folder, "qmp.sock")
    process = subprocess.Popen(command + ["-qmp", "unix:%s,server=on,wait=off" % qmp],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        try:
            with socket.socket(socket.AF_UNIX) as connection:
                connection.settimeout(2)
                connection.connect(qmp)
                for request in ({"execute": "qmp_capabilities"},
                                {"execute": "pmemsave", "arguments": {"val": 0xB8000, "size": 4000,
                                                                      "filename": os.path.join(folder, "HUNG.BIN")}}):
                    connection.sendall(json.dumps(request).encode() + b"\n")
                    time.sleep(0.2)
            cells = open(os.path.join(folder, "HUNG.BIN"), "rb").read()
            rows = [bytes(cells[r * 160:(r + 1) * 160:2]).decode("cp437").rstrip() for r in range(25)]
            open(os.path.join(folder, "HUNG.TXT"), "w").write("\n".join(rows))
        except OSError:
            pass
        process.kill()
        process.wait()
        return 124


def hung_screen(folder):
    """The screen of a session that hung, for its failure message."""
    try:
        rows = open(os.path.join(folder, "HUNG.TXT")).read().rstrip("\n").split("\n")
    except OSError:
        return []
    return ["the screen when it hung:"] + ["    " + row for row in rows if row]


def case_drive_b(case):
    files = [(name[5:], data) for name, data in case["files"] if name.startswith("on B ")]
    return case.get("drive B", ""), files


def run_case(work, index, case):
    """One case of freedos_cases.txt in a session of its own: its failures."""
    local = os.path.join(work, "files%02d" % index)
    os.makedirs(local)
    for name, data in case["files"]:
        if name.startswith("on B "):
            continue
        path = os.path.join(local, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(data)
    folder_name = "C%02d" % index
    status, folder, seconds = run_session(work, "session%02d" % index, run_tests.batch_lines(index, case, "A"),
                                          {folder_name: local}, case_drive_b(case))
    result = os.path.join(folder, "A", folder_name)
    os.makedirs(result, exist_ok=True)
    if os.path.isdir(os.path.join(folder, "B")):
        for name in os.listdir(os.path.join(folder, "B")):
            shutil.copy(os.path.join(folder, "B", name), os.path.join(result, "on B " + name))
    failures = [] if status == 1 else ["the FreeDOS session ended with status %d (124: timed out)" % status]
    failures += hung_screen(folder)
    return failures + run_tests.check_case(result, case), seconds


def shared_sessions(work, shared, table):
    """The shared cases, prepared by SHARED_DOS for drive A:, in a few sessions; gives the
    folder in which their results are gathered, QEMU's statuses and the sessions' times."""
    prepared = os.path.join(work, "shared")
    os.makedirs(prepared)
    lines = subprocess.run([shared, "prepare", table, prepared, "freedos"], check=True,
                           stdout=subprocess.PIPE).stdout.decode("latin-1").splitlines()
    blocks = []
    for line in lines:
        if line.startswith("CD \\S"):
            blocks.append([])
        blocks[-1].append(line)
    per_session = -(-len(blocks) // SHARED_SESSIONS)
    groups = [blocks[i:i + per_session] for i in range(0, len(blocks), per_session)]
    jobs = []
    for number, group in enumerate(groups):
        names = [block[0][4:] for block in group]
        layout = {name: os.path.join(prepared, name) for name in names}
        layout["SR"] = os.path.join(prepared, "SR")
        jobs.append((number, names, [line for block in group for line in block], layout))
    return prepared, jobs


def main():
    global BUILD, IMAGE, TOOLS
    if len(sys.argv) != 4 or not os.path.isfile(os.path.join(sys.argv[1], "KESTREL.COM")):
        sys.exit("usage: %s BUILD_FOLDER SHARED_DOS IMAGE" % sys.argv[0])
    BUILD, shared, IMAGE = sys.argv[1], sys.argv[2], sys.argv[3]
    table = os.path.join(HERE, "..", "shared", "end_to_end_cases.txt")
    only = re.compile(os.environ.get("KESTREL_DOS_TESTS", ""))
    cases = [c for c in run_tests.parse_cases(os.path.join(HERE, "freedos_cases.txt")) if only.search(c["name"])]
    work = tempfile.mkdtemp(prefix="kestrel-freedos-")
    started = time.monotonic()
    try:
        TOOLS = os.path.join(work, "T")
        os.makedirs(TOOLS)
        for helper in HELPERS:
            shutil.copy(os.path.join(BUILD, "tests", "dos", helper + ".COM"), TOOLS)
        prepared, jobs = shared_sessions(work, shared, table)
        workers = min(6, len(os.sched_getaffinity(0)))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            shared_runs = [pool.submit(run_session, work, "shared%d" % number, batch, layout)
                           for number, names, batch, layout in jobs]
            case_runs = [pool.submit(run_case, work, index, case) for index, case in enumerate(cases, 1)]
            failed, longest = 0, 0.0
            for case, run in zip(cases, case_runs):
                failures, seconds = run.result()
                longest = max(longest, seconds)
                print("%s  %s (%.1f s)" % ("FAIL" if failures else "ok  ", case["name"], seconds))
                for failure in failures:
                    print("      " + failure)
                failed += bool(failures)
            print("freedos: %d of %d cases passed" % (len(cases) - failed, len(cases)))
            for (number, names, batch, layout), run in zip(jobs, shared_runs):
                status, folder, seconds = run.result()
                if status != 1:
                    print("freedos: shared session %d ended with status %d (124: timed out)" % (number, status))
                    print("\n".join(hung_screen(folder)))
                    failed += 1
                # Each board folder as the session left it; the results' folder gathered.
                for name in names:
                    shutil.rmtree(os.path.join(prepared, name))
                    shutil.copytree(os.path.join(folder, "A", name), os.path.join(prepared, name))
                shutil.copytree(os.path.join(folder, "A", "SR"), os.path.join(prepared, "SR"), dirs_exist_ok=True)
        failed += subprocess.run([shared, "check", table, prepared, "freedos"]).returncode != 0
        print("freedos: %d sessions in %.1f s of wall time" % (len(cases) + len(jobs), time.monotonic() - started))
        return 1 if failed else 0
    finally:
        if os.environ.get("KESTREL_DOS_KEEP"):
            print("freedos: the sessions are kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
