#!/bin/sh
# Builds Kestrel and runs one real archive run on the sample activity log in a scratch
# folder, with kestrel-command as the command interpreter and tar as the archive program.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build-demo" -DKESTREL_TESTS=OFF >/dev/null
cmake --build "$top/build-demo" -j >/dev/null
board=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-demo.XXXXXX")
cp "$top/demo/ACTIVITY.LOG" "$top/demo/kestrel.cfg" "$board/"
cd "$board"
status=0
COMSPEC="$top/build-demo/kestrel-command" "$top/build-demo/kestrel" activity.log > report.txt || status=$?
echo "== screen report (standard output), exit status $status"
tr -d '\r' < report.txt
archive=$(ls [0-9][0-9][0-9][0-9][0-9][0-9])
echo "== archive $archive holds"
tar -tvf "$archive"
echo "== the archived log ends with"
tar -xOf "$archive" ACTIVITY.LOG | tr -d '\r' | tail -n 5
echo "== the new ACTIVITY.LOG"
tr -d '\r' < ACTIVITY.LOG
echo "== the board folder: $board"
ls -l "$board"
