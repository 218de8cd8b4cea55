#!/bin/sh
# Builds Kestrel and runs two real archive runs of one day on the sample activity log in a
# scratch folder, with kestrel-command as the command interpreter and tar -rf as the
# archive program, which appends: the day's archive keeps the log of each run.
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
echo "== the same day's second run, exit status $(
  COMSPEC="$top/build-demo/kestrel-command" "$top/build-demo/kestrel" ACTIVITY.LOG > report2.txt && echo 0 || echo $?)"
archive=$(ls [0-9][0-9][0-9][0-9][0-9][0-9])
echo "== archive $archive holds the log of each run (tar -xOf $archive --occurrence=1 ACTIVITY.LOG gives the first)"
tar -tvf "$archive"
echo "== the first archived log ends with"
tar -xOf "$archive" --occurrence=1 ACTIVITY.LOG | tr -d '\r' | tail -n 5
echo "== the new ACTIVITY.LOG"
tr -d '\r' < ACTIVITY.LOG
echo "== the board folder: $board"
ls -l "$board"
