#!/usr/bin/env bash
# Kestrel against logrotate on the same job: one activity log archived with the same
# trivial archive command (tar -cf ARCHIVE LOG) and a fresh log started. Reports the
# median wall time of a whole run with its children, the instructions of each program's
# own process (callgrind, children not traced), the peak resident memory of each while
# its archive program runs, and the bytes Kestrel reads from a 4 GiB sparse log against
# a 1 KiB one.
#
#   bench/bench.sh [RUNS]              RUNS timed runs of each, alternating (default 50)
#   KESTREL_BUILD=DIR bench/bench.sh   use the programs of an existing build folder
#
# Without KESTREL_BUILD the programs are built as released (Release, static) in
# build-bench. Both programs run as cron runs them: no controlling terminal, a small
# environment, the report redirected to a file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-50}

# Cron gives its jobs no terminal; on one, Kestrel would clear it at the start of each run.
if [ -z "${KESTREL_BENCH_DETACHED:-}" ] && command -v setsid >/dev/null; then
  KESTREL_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi

for tool in logrotate valgrind strace tar; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 2; }
done
logrotate=$(command -v logrotate)

build=${KESTREL_BUILD:-$top/build-bench}
if [ -z "${KESTREL_BUILD:-}" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF -DKESTREL_STATIC=ON >/dev/null
  cmake --build "$build" -j >/dev/null
fi
# The runs change folder: the programs are named by absolute paths.
folder=$(cd "$build" 2>/dev/null && pwd) || { echo "bench: no folder $build" >&2; exit 2; }
build=$folder
kestrel=$build/kestrel
interpreter=$build/kestrel-command
[ -x "$kestrel" ] && [ -x "$interpreter" ] || { echo "bench: no programs in $build" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-bench.XXXXXX")
ram_boards=
trap 'rm -rf "$work" ${ram_boards:+"$ram_boards"}' EXIT
user=$(id -un)

# The environment of a cron job or a systemd service on Debian: a short PATH and the
# system's locale. Set in the forked subshell itself, so that no env(1) runs in the timings.
clean_environment() {
  local variable
  for variable in $(compgen -e); do unset "$variable" 2>/dev/null || true; done
  export PATH=/usr/bin:/bin HOME="$work" LOGNAME="$user" SHELL=/bin/sh LANG=C.UTF-8
}

# The activity log of a busy night: 500 lines of CR LF text.
for i in $(seq 1 250); do
  printf '12-21-26 22:%02d:%02d User CALLER %03d logged on at 2400 baud\r\n' $((i / 60 % 60)) $((i % 60)) "$i"
  printf '12-21-26 22:%02d:%02d User CALLER %03d logged off\r\n' $((i / 60 % 60)) $((i % 60)) "$i"
done > "$work/night.log"
archive_name=$(date +%m%d%y)

# A board folder for each under $boards, with the archive command $2. Kestrel runs
# "tar -cf MMDDYY ACTIVITY.LOG" from its kestrel.cfg, deletes the log and starts the new
# one with its record. logrotate runs the same tar command as its prerotate script, then
# rotate 0 removes the log and create starts an empty one.
set_up_boards() {
  boards=$1
  mkdir -p "$boards/kestrel" "$boards/logrotate"
  printf '%s\r\n' "$2" > "$boards/kestrel/kestrel.cfg"
  cat > "$boards/logrotate/job.conf" <<CONF
$boards/logrotate/ACTIVITY.LOG {
    rotate 0
    create
    nocompress
    prerotate
        cd $boards/logrotate && $2 $archive_name ACTIVITY.LOG
    endscript
}
CONF
  chmod 644 "$boards/logrotate/job.conf"
}

# A log that the board wrote during the night is on the disk by the time the job runs:
# the copy is pushed there first, so that neither program pays for writing it out.
prepare() {
  rm -f "$boards/$1/$archive_name" "$boards/$1/ACTIVITY.LOG"*
  cp "$work/night.log" "$boards/$1/ACTIVITY.LOG"
  sync "$boards/$1/ACTIVITY.LOG" "$boards/$1"
}
run_kestrel() {
  (cd "$boards/kestrel" && clean_environment && COMSPEC=$interpreter exec "$@" "$kestrel" ACTIVITY.LOG > report.txt)
}
run_logrotate() {
  (cd "$boards/logrotate" && clean_environment && exec "$@" "$logrotate" -f -s "$boards/logrotate/state" job.conf)
}
# A run must have done the job, or its figures mean nothing.
check_done() {
  [ -s "$boards/$1/$archive_name" ] && [ -e "$boards/$1/ACTIVITY.LOG" ] ||
    { echo "bench: the $1 run did not archive the log" >&2; exit 1; }
}

# 1. Wall time: one warm-up run each, then RUNS of each, alternating; gives the two
#    medians in microseconds.
elapsed() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $((${end/./} - ${start/./}))
}
median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
wall_times() {
  local tool
  for tool in kestrel logrotate; do
    prepare "$tool"
    "run_$tool"
    check_done "$tool"
    : > "$boards/$tool.times"
  done
  for _ in $(seq 1 "$runs"); do
    for tool in kestrel logrotate; do
      prepare "$tool"
      elapsed "run_$tool" >> "$boards/$tool.times"
      check_done "$tool"
    done
  done
  echo "$(median "$boards/kestrel.times") $(median "$boards/logrotate.times")"
}
set_up_boards "$work" "tar -cf"
read -r kestrel_time logrotate_time <<< "$(wall_times)"
# On a RAM file system fsync costs nothing: what is left is the cost of the processes.
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  ram_boards=$(mktemp -d /dev/shm/kestrel-bench.XXXXXX)
  set_up_boards "$ram_boards" "tar -cf"
  read -r kestrel_ram_time logrotate_ram_time <<< "$(wall_times)"
  set_up_boards "$work" "tar -cf"
fi

# 2. Instructions of the program's own process, its children run untraced.
instructions() {
  local log=$work/$1.callgrind
  prepare "$1"
  "run_$1" valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" >/dev/null
  check_done "$1"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log"
}
kestrel_instructions=$(instructions kestrel)
logrotate_instructions=$(instructions logrotate)

# 3. Peak resident memory: the archive command, a probe in front of tar, reads the
#    VmHWM of the kestrel or logrotate process above it while it runs.
cat > "$work/probe-tar" <<'PROBE'
#!/bin/sh
pid=$PPID
while [ "$pid" -gt 1 ]; do
  case $(cat "/proc/$pid/comm") in
  kestrel | logrotate)
    sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" > "$KESTREL_BENCH_PEAK"
    break ;;
  esac
  pid=$(sed 's/.*) [A-Za-z] \([0-9]*\) .*/\1/' "/proc/$pid/stat")
done
exec tar -cf "$@"
PROBE
chmod +x "$work/probe-tar"
set_up_boards "$work" "$work/probe-tar"
peak() {
  prepare "$1"
  "run_$1" env KESTREL_BENCH_PEAK="$work/$1.peak" >/dev/null
  check_done "$1"
  cat "$work/$1.peak"
}
kestrel_peak=$(peak kestrel)
logrotate_peak=$(peak logrotate)

# 4. Bytes read by Kestrel's own process, appending to a 1 KiB log and to a 4 GiB
#    sparse one. The archive program is true, so that nothing reads the 4 GiB but Kestrel.
#    Gives the bytes of every read, then those of the reads from the log.
bytes_read() {
  local board=$work/sparse-$1
  mkdir "$board"
  printf 'true\r\n' > "$board/kestrel.cfg"
  if [ "$1" = small ]; then
    head -c 1024 "$work/night.log" > "$board/ACTIVITY.LOG"
  else
    truncate -s 4G "$board/ACTIVITY.LOG"
    tail -n 2 "$work/night.log" >> "$board/ACTIVITY.LOG"
  fi
  (cd "$board" && clean_environment && COMSPEC=$interpreter \
    exec strace -o "$board/trace" -y -e trace=read,pread64,readv,preadv,preadv2 \
    "$kestrel" ACTIVITY.LOG /k > report.txt)
  awk '/^[a-z0-9_]+\(/ { n = $NF; if (n ~ /^[0-9]+$/) { all += n; if ($0 ~ /ACTIVITY\.LOG>/) from_log += n } }
       END { printf "%d %d\n", all, from_log }' "$board/trace"
  rm -f "$board/ACTIVITY.LOG"
}
read -r small_all small_log <<< "$(bytes_read small)"
read -r large_all large_log <<< "$(bytes_read large)"

# The report.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "met" : "MISSED" }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
row() { printf '%-44s %14s %14s %7s\n' "$@"; }
version=$(sed -n 's/^project(kestrel VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Kestrel $version ($(file -b "$kestrel" 2>/dev/null | grep -o "statically linked\|dynamically linked" || echo "linking unknown")) against $("$logrotate" --version 2>&1 | head -n 1)"
echo "machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r)"
echo "job: a log of $(wc -l < "$work/night.log") lines ($(wc -c < "$work/night.log") bytes), tar -cf, a fresh log; $runs runs each, alternating"
echo
row "" kestrel logrotate ratio
row "median wall time of a whole run" "$(ms "$kestrel_time")" "$(ms "$logrotate_time")" \
  "$(ratio "$kestrel_time" "$logrotate_time")"
if [ -n "$ram_boards" ]; then
  row "  the same with the boards on tmpfs" "$(ms "$kestrel_ram_time")" "$(ms "$logrotate_ram_time")" \
    "$(ratio "$kestrel_ram_time" "$logrotate_ram_time")"
fi
row "instructions of its own process" "$kestrel_instructions" "$logrotate_instructions" \
  "$(ratio "$kestrel_instructions" "$logrotate_instructions")"
row "peak resident memory while tar runs" "$kestrel_peak KiB" "$logrotate_peak KiB" \
  "$(ratio "$kestrel_peak" "$logrotate_peak")"
row "bytes read, 1 KiB log (from the log)" "$small_all ($small_log)"
row "bytes read, 4 GiB sparse log (from the log)" "$large_all ($large_log)"
echo
echo "targets:"
echo "  instructions at most a fifth of logrotate's:  $(at_most $((5 * kestrel_instructions)) "$logrotate_instructions")"
echo "  whole run no longer than logrotate's:         $(at_most "$kestrel_time" "$logrotate_time")"
echo "  4 GiB log read no more than the 1 KiB log:    $(at_most "$large_all" "$small_all")"
echo "  peak resident memory under 2 MiB:             $(at_most "$kestrel_peak" 2047)"
