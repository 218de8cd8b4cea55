#!/bin/sh
# Builds Kestrel and runs two real archive runs of one day on the sample activity log in a
# scratch folder, with kestrel-command as the command interpreter and tar -rf as the
# archive program, which appends: the day's archive keeps the log of each run. What the
# build needs (the first group of .ci/test-packages) is installed first when it is
# missing, as root; run as another user, the demo names what is missing and stops.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

# The Debian packages of the build that are not installed.
missing=""
if command -v dpkg-query >/dev/null 2>&1; then
    for package in $(sed -e '/^$/q' -e '/^#/d' "$top/.ci/test-packages"); do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' ||
            missing="$missing $package"
    done
fi
if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "demo: not installed:$missing (as root: apt-get install$missing)" >&2
        exit 1
    fi
    echo "== installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

cmake -S "$top" -B "$top/build-demo" -DKESTREL_TESTS=OFF >/dev/null
cmake --build "$top/build-demo" -j "$(nproc)" >/dev/null
board=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-demo.XXXXXX")
cp "$top/demo/ACTIVITY.LOG" "$top/demo/kestrel.cfg" "$board/"
cd "$board"
export COMSPEC="$top/build-demo/kestrel-command"
kestrel="$top/build-demo/kestrel"
echo "== the dry run: every check of a run, nothing written, exit status $(
  "$kestrel" --dry-run activity.log > dry-run.txt && echo 0 || echo $?)"
tr -d '\r' < dry-run.txt
rm dry-run.txt
status=0
"$kestrel" activity.log > report.txt || status=$?
echo "== screen report (standard output), exit status $status"
tr -d '\r' < report.txt
echo "== the same day's second run, exit status $(
  "$kestrel" ACTIVITY.LOG > report2.txt && echo 0 || echo $?)"
archive=$(ls [0-9][0-9][0-9][0-9][0-9][0-9])
echo "== archive $archive holds the log of each run (tar -xOf $archive --occurrence=1 ACTIVITY.LOG gives the first)"
tar -tvf "$archive"
echo "== the first archived log ends with"
tar -xOf "$archive" --occurrence=1 ACTIVITY.LOG | tr -d '\r' | tail -n 5
echo "== the new ACTIVITY.LOG"
tr -d '\r' < ACTIVITY.LOG
echo "== the board folder: $board"
ls -l "$board"
