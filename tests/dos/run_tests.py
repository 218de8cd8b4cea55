#!/usr/bin/env python3
"""End-to-end tests of the MS-DOS build of Kestrel in DOSBox.

    tests/dos/run_tests.py BUILD_FOLDER [SHARED_DOS]

BUILD_FOLDER holds the DOS build (KESTREL.COM and tests/dos/*.COM). Every case of
cases.txt runs in one DOSBox session with no display: each in a folder of its own on
drive C:, through RUNRC, which writes the exact return code to a file; the files, the
redirected output and the screen (dumped from video memory by SCRDUMP) are compared
with the case's expectations afterwards. SHARED_DOS, when given, is the program of this
machine built from tests/dos/shared_dos.cpp: the shared end-to-end cases
(tests/shared/end_to_end_cases.txt) then run in the same session, and it compares their
results. KESTREL_DOS_TESTS=REGEX runs only the cases
whose names match it; KESTREL_DOS_KEEP=1 keeps drive C: for a look afterwards. Exits
non-zero when a case fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HELPERS = ["RUNRC", "SETCLOCK", "RECCMD", "MEMFREE", "SCRDUMP", "KEYS", "KSEAM", "VECTORS", "VIDEO", "SAY",
           "RECORDER"]
DOSBOX_CONF = """[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[dos]
xms=false
ems=false
umb=false
"""
PLACEHOLDERS = {"{time}": rb"\d\d:\d\d:\d\d", "{address}": rb"[0-9A-F]{4}:[0-9A-F]{4}"}


def unescape(text):
    """The bytes of a case value: \\r \\n \\t \\\\ and \\xNN stand for their bytes, {N*C} for N
    times the character (or escape) C."""
    text = re.sub(r"\{(\d+)\*(\\x..|\\.|.)\}", lambda m: m.group(2) * int(m.group(1)), text)
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\", "s": b" "}[n]
            i += 2
            continue
        out += c.encode("latin-1")
        i += 1
    return bytes(out)


def parse_cases(path):
    """Cases: 'case: NAME' then 'key: value' lines; a value of '|' lines below a key
    ending in ':' is a block, each line ended by CR LF."""
    cases, case, block = [], None, None
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        if line.startswith("|") and block is not None:
            block.append(line[2:] if line.startswith("| ") else line[1:])
            continue
        block = None
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        key, _, value = line.partition(":")
        key, value = key.strip(), value[1:] if value.startswith(" ") else value
        if key == "case":
            case = {"name": value, "files": [], "expect": [], "before": [], "after": []}
            cases.append(case)
        elif key.startswith("file "):
            case["files"].append((key[5:], unescape(value)))
        elif key.startswith("expect "):
            lines = [] if value == "" else None
            case["expect"].append((key[7:], lines if lines is not None else value))
            block = lines
        elif key in ("before", "after"):
            case[key].append(value)
        else:
            case[key] = value
    return cases


def expected_pattern(lines_or_value, tail=False):
    """The bytes a file must hold (or end with, for tail), the placeholders matched as
    their patterns. Block lines are taken as written, each ended by CR LF; a one-line
    value has its escapes."""
    if isinstance(lines_or_value, list):
        pieces = [(line, False) for line in lines_or_value]
    else:
        pieces = [(lines_or_value, True)]
    pattern = b""
    for text, escaped in pieces:
        for piece in re.split(r"(\{time\}|\{address\})", text):
            if piece in PLACEHOLDERS:
                pattern += PLACEHOLDERS[piece]
            else:
                pattern += re.escape(unescape(piece) if escaped else piece.encode("latin-1"))
        if not escaped:
            pattern += b"\r\n"
    return re.compile((rb".*" if tail else b"") + pattern + rb"\Z", re.S)


def batch_lines(index, case, drive="C"):
    """The batch lines of a case in folder Cnn of the drive. DOSBox's shell drops the blank
    before a redirection; a real COMMAND.COM (on drive A:) keeps it in the tail, so there the
    redirection follows the tail with no blank."""
    folder = "C%02d" % index
    lines = ["CD \\" + folder]
    lines += case["before"]
    program = drive + ":\\KESTREL.COM"
    if "seam" in case:
        lines.append("SET KESTREL_SEAM=" + case["seam"])
        program = drive + ":\\T\\KSEAM.COM"
    redirect = case.get("redirect", "> OUT.TXT")
    blank = " " if drive == "C" or not redirect else ""
    lines.append(("%s:\\T\\RUNRC \\%s\\RC.TXT %s%s%s%s" % (drive, folder, program, case.get("tail", ""), blank,
                                                          redirect)).rstrip())
    if "seam" in case:
        lines.append("SET KESTREL_SEAM=")
    if case.get("screen") == "yes":
        lines.append("%s:\\T\\SCRDUMP \\%s\\SCREEN.BIN" % (drive, folder))
    lines += case["after"]
    return lines


# What code page 437 shows for the bytes below 20h and for 7Fh, which Python's codec
# leaves as control characters.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    return LOW_GLYPHS[byte] if byte < 0x20 else "⌂" if byte == 0x7F else bytes([byte]).decode("cp437")


def decode_screen(dump):
    columns, rows = dump[1], dump[2] + 1
    cells = dump[48:48 + columns * rows * 2]
    text = ["".join(glyph(b) for b in cells[r * columns * 2:(r + 1) * columns * 2:2]) for r in range(rows)]
    attributes = set(cells[1::2])
    return {"rows": text, "cursor": (dump[4] + 1, dump[3] + 1), "shape": (dump[6], dump[5]),
            "keys": dump[9], "attributes": attributes, "columns": columns, "mode": dump[0], "lines": rows}


def row_pattern(row):
    return re.compile("".join(PLACEHOLDERS[p].decode() if p in PLACEHOLDERS else re.escape(p)
                              for p in re.split(r"(\{time\}|\{address\})", row)))


def check_screen(screen, what, expected):
    if what == "screen":
        got = [r.rstrip(" ") for r in screen["rows"]]
        wanted = expected + [""] * (len(got) - len(expected))
        diff = ["row %d: %r, wanted %r" % (i + 1, g, w) for i, (g, w) in enumerate(zip(got, wanted))
                if not row_pattern(w).fullmatch(g)]
        return "screen differs:\n    " + "\n    ".join(diff) if diff else None
    found = {"cursor": "%d,%d" % screen["cursor"], "keys waiting": str(screen["keys"]),
             "attributes": " ".join("%02X" % a for a in sorted(screen["attributes"])),
             "cursor shape": "%02X%02X" % screen["shape"],
             "video mode": "%02X %dx%d" % (screen["mode"], screen["columns"], screen["lines"])}[what]
    return None if found == expected else "%s is %s, wanted %s" % (what, found, expected)


def check_memory(folder, most):
    """BASE.TXT: the largest free block that a program run by the interpreter found without
    Kestrel; KEPT.TXT: the same, run by the interpreter that Kestrel ran."""
    try:
        base = int(open(os.path.join(folder, "BASE.TXT")).read())
        kept = base - int(open(os.path.join(folder, "KEPT.TXT")).read())
    except (OSError, ValueError):
        return "no memory figures"
    print("      Kestrel kept %d bytes (%.1f KiB) of conventional memory while the archive program ran"
          % (kept, kept / 1024))
    return None if kept <= most else "Kestrel kept %d bytes, more than %d" % (kept, most)


def check_case(folder, case):
    failures = []
    dos_folder = "C:\\" + os.path.basename(folder)
    for what, expected in case["expect"]:
        if isinstance(expected, list):
            expected = [line.replace("{folder}", dos_folder) for line in expected]
        if what in ("screen", "cursor", "keys waiting", "attributes", "cursor shape", "video mode"):
            try:
                screen = decode_screen(open(os.path.join(folder, "SCREEN.BIN"), "rb").read())
            except OSError:
                failures.append("no screen dump")
                break
            problem = check_screen(screen, what, expected)
            if problem:
                failures.append(problem)
            continue
        if what == "memory kept":
            problem = check_memory(folder, int(expected.split()[-1]))
            if problem:
                failures.append(problem)
            continue
        if what == "reports":
            try:
                count = open(os.path.join(folder, "OUT.TXT"), "rb").read().count(b" in module KESTREL ")
            except OSError:
                count = None
            if str(count) != expected:
                failures.append("%s fatal reports in OUT.TXT, wanted %s" % (count, expected))
            continue
        if what == "status":
            what, expected = "RC.TXT", expected + "\\r\\n"
        tail = what.startswith("end of ")
        what = what[7:] if tail else what
        path = os.path.join(folder, *what.split("\\"))
        if expected == "missing":
            if os.path.exists(path):
                failures.append("%s exists" % what)
            continue
        try:
            got = open(path, "rb").read()
        except OSError:
            failures.append("%s is missing" % what)
            continue
        if isinstance(expected, str) and expected.startswith("same as "):
            other = os.path.join(folder, expected[8:])
            if not os.path.exists(other) or open(other, "rb").read() != got:
                failures.append("%s differs from %s" % (what, expected[8:]))
            continue
        if not expected_pattern(expected, tail).match(got):
            failures.append("%s differs: %r" % (what, got))
    return failures


def main():
    if len(sys.argv) not in (2, 3) or not os.path.isfile(os.path.join(sys.argv[1], "KESTREL.COM")):
        sys.exit("usage: %s BUILD_FOLDER [SHARED_DOS] (the DOS build, holding KESTREL.COM)" % sys.argv[0])
    build = sys.argv[1]
    shared = sys.argv[2] if len(sys.argv) == 3 else None
    table = os.path.join(HERE, "..", "shared", "end_to_end_cases.txt")
    only = re.compile(os.environ.get("KESTREL_DOS_TESTS", ""))
    cases = [c for c in parse_cases(os.path.join(HERE, "cases.txt")) if only.search(c["name"])]
    drive = tempfile.mkdtemp(prefix="kestrel-dos-")
    try:
        os.mkdir(os.path.join(drive, "T"))
        shutil.copy(os.path.join(build, "KESTREL.COM"), drive)
        for helper in HELPERS:
            shutil.copy(os.path.join(build, "tests", "dos", helper + ".COM"), os.path.join(drive, "T"))
        # The interpreter that Kestrel runs without COMSPEC: \COMMAND.COM of the current drive.
        shutil.copy(os.path.join(build, "tests", "dos", "RECCMD.COM"), os.path.join(drive, "COMMAND.COM"))
        batch = ["@ECHO OFF", "C:\\T\\SETCLOCK 12 21 1994 10 00 00"]
        for index, case in enumerate(cases, 1):
            folder = os.path.join(drive, "C%02d" % index)
            os.mkdir(folder)
            for name, data in case["files"]:
                path = os.path.join(folder, *name.split("\\"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                open(path, "wb").write(data)
            batch += batch_lines(index, case)
        if shared:
            lines = subprocess.run([shared, "prepare", table, drive], check=True, stdout=subprocess.PIPE).stdout
            batch += lines.decode("latin-1").splitlines()
        batch.append("CD \\")
        open(os.path.join(drive, "RUN.BAT"), "wb").write("\r\n".join(batch).encode("latin-1") + b"\r\n")
        conf = os.path.join(drive, "DOSBOX.CNF")
        open(conf, "w").write(DOSBOX_CONF)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=drive)
        started = time.monotonic()
        session = subprocess.run(["timeout", "-k", "5", "60", "dosbox", "-conf", conf, "-c", "mount c " + drive,
                                  "-c", "c:", "-c", "call RUN.BAT", "-c", "exit"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - started
        if session.returncode != 0:
            print("dos: the DOSBox session ended with status %d (124: timed out)" % session.returncode)
        failed = 0
        for index, case in enumerate(cases, 1):
            failures = check_case(os.path.join(drive, "C%02d" % index), case)
            print("%s  %s" % ("FAIL" if failures else "ok  ", case["name"]))
            for failure in failures:
                print("      " + failure)
            failed += bool(failures)
        print("dos: %d of %d cases passed; one DOSBox session of %.1f s" % (len(cases) - failed, len(cases), seconds))
        if shared:
            failed += subprocess.run([shared, "check", table, drive]).returncode != 0
        return 1 if failed or session.returncode != 0 else 0
    finally:
        if os.environ.get("KESTREL_DOS_KEEP"):
            print("dos: the drive is kept in " + drive)
        else:
            shutil.rmtree(drive, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
