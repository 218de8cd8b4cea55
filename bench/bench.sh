#!/usr/bin/env bash
# Kestrel against logrotate on the same job: one activity log archived with the same
# trivial archive command (tar -cf ARCHIVE LOG) and a fresh log started.
#
#   bench/bench.sh [PAIRS]             PAIRS timed pairs on each file system (default 200)
#   KESTREL_BUILD=DIR bench/bench.sh   use the programs of an existing build folder
#   KESTREL_BENCH_DISK=DIR             where the disk boards go (default /var/tmp); a folder
#                                      not on ext4 is replaced by a loop-mounted ext4 image
#
# Reports, for each side:
#   1. wall time of the whole run, children included, median and minimum of PAIRS
#      interleaved pairs, on ext4 and on tmpfs. bench/time_pairs.cpp starts each run with
#      vfork and execve and waits for it: no shell is timed.
#   2. the cost of the durability flush (syncfs of the file system that holds the current
#      directory and the log, after the archive program), measured on its own when the run
#      does not flush yet, and the ext4 ratio with it;
#   3. instructions (callgrind) of the program's own process, whole and from main on;
#   4. system calls (strace -c) of the program's own process and of its whole tree;
#   5. peak resident memory while its archive program runs;
#   6. the bytes Kestrel reads from a 4 GiB sparse log against a 1 KiB one.
#
# Without KESTREL_BUILD the programs are built as released (Release, static) in
# build-bench. Both programs run as cron runs them: no controlling terminal, a small
# environment, the report redirected to a file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pairs=${1:-200}

# Cron gives its jobs no terminal; on one, Kestrel would clear it at the start of each run.
if [ -z "${KESTREL_BENCH_DETACHED:-}" ] && command -v setsid >/dev/null; then
  KESTREL_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi

export PATH=$PATH:/usr/sbin:/sbin
if ! command -v logrotate >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq logrotate >/dev/null
fi
for tool in logrotate valgrind strace tar c++ objdump readelf nm; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 2; }
done
logrotate=$(command -v logrotate)
tar=$(command -v tar)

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
mounted=
disk_boards=
ram=
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" || true; fi
  rm -rf "$work" ${disk_boards:+"$disk_boards"} ${ram:+"$ram"}
}
trap cleanup EXIT
c++ -std=c++20 -O2 -Wall -Wextra -o "$work/time_pairs" "$top/bench/time_pairs.cpp"

# The environment of a cron job on Debian: a short PATH and the system's locale.
cron=(env -i PATH=/usr/bin:/bin HOME="$work" LOGNAME="$(id -un)" SHELL=/bin/sh LANG=C.UTF-8
      COMSPEC="$interpreter")

# The activity log of a busy night: 500 lines of CR LF text.
for i in $(seq 1 250); do
  printf '12-21-26 22:%02d:%02d User CALLER %03d logged on at 2400 baud\r\n' $((i / 60 % 60)) $((i % 60)) "$i"
  printf '12-21-26 22:%02d:%02d User CALLER %03d logged off\r\n' $((i / 60 % 60)) $((i % 60)) "$i"
done > "$work/night.log"
archive_name=$(date +%m%d%y)

# The two file systems: the machine's disk if it is ext4 (else an ext4 image on a loop
# device), and tmpfs.
disk=${KESTREL_BENCH_DISK:-/var/tmp}
if [ "$(stat -f -c %T "$disk")" = ext2/ext3 ]; then
  disk_boards=$(mktemp -d "$disk/kestrel-bench.XXXXXX")
  disk_kind="ext4, $(df --output=source "$disk" | tail -n 1)"
  disk=$disk_boards
elif [ "$(id -u)" = 0 ]; then
  truncate -s 256M "$work/ext4.image"
  mkfs.ext4 -q -F "$work/ext4.image"
  mkdir "$work/disk"
  mount -o loop "$work/ext4.image" "$work/disk"
  mounted=$work/disk
  disk=$mounted
  disk_kind="an ext4 image on a loop device"
else
  echo "bench: $disk is not on ext4, and only root can mount an ext4 image" >&2
  exit 2
fi
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  ram=$(mktemp -d /dev/shm/kestrel-bench.XXXXXX)
fi

# A board folder for each under $1, with the archive command $2. Kestrel runs
# "tar -cf MMDDYY ACTIVITY.LOG" from its kestrel.cfg, deletes the log and starts the new
# one with its record. logrotate runs the same tar command as its prerotate script, then
# rotate 0 removes the log and create starts an empty one.
set_up_boards() {
  mkdir -p "$1/kestrel" "$1/logrotate"
  printf '%s\r\n' "$2" > "$1/kestrel/kestrel.cfg"
  cat > "$1/logrotate/job.conf" <<CONF
$1/logrotate/ACTIVITY.LOG {
    rotate 0
    create
    nocompress
    prerotate
        cd $1/logrotate && $2 $archive_name ACTIVITY.LOG
    endscript
}
CONF
  chmod 644 "$1/logrotate/job.conf"
}
set_up_boards "$disk" "tar -cf"
[ -z "$ram" ] || set_up_boards "$ram" "tar -cf"
set_up_boards "$work" "tar -cf"

# One untimed run of a side in the boards under $1, through the tool in front of it
# ("$@"). The board is prepared as time_pairs prepares it, and the run must do the job.
run_side() {
  local side=$1 boards=$2
  shift 2
  local board=$boards/$side
  rm -f "$board/$archive_name" "$board/ACTIVITY.LOG"*
  cp "$work/night.log" "$board/ACTIVITY.LOG"
  sync "$board/ACTIVITY.LOG" "$board"
  if [ "$side" = kestrel ]; then
    (cd "$board" && exec "${cron[@]}" "$@" "$kestrel" ACTIVITY.LOG > report.txt)
  else
    (cd "$board" && exec "${cron[@]}" "$@" "$logrotate" -f -s "$board/state" job.conf > report.txt)
  fi
  [ -s "$board/$archive_name" ] && [ -e "$board/ACTIVITY.LOG" ] ||
    { echo "bench: the $side run did not archive the log" >&2; exit 1; }
}

# 1. Wall time: "kestrel median, minimum, logrotate median, minimum" in microseconds.
wall_times() {
  "${cron[@]}" "$work/time_pairs" "$pairs" "$work/night.log" "$archive_name" \
    "$1/kestrel" "$kestrel" ACTIVITY.LOG -- "$1/logrotate" "$logrotate" -f -s "$1/logrotate/state" job.conf
}
read -r disk_k disk_k_min disk_l disk_l_min <<< "$(wall_times "$disk")"
ram_k=; ram_k_min=; ram_l=; ram_l_min=
[ -z "$ram" ] || read -r ram_k ram_k_min ram_l ram_l_min <<< "$(wall_times "$ram")"

# 2. The durability flush: in the run already, or measured alone after tar on the disk.
#    Gives median and minimum in microseconds.
run_side kestrel "$work" strace -f -o "$work/flush.trace" -e trace=syncfs
if grep -q '^[0-9]* *syncfs(' "$work/flush.trace"; then
  flush_in_run=yes
else
  flush_in_run=no
fi
mkdir -p "$disk/flush"
read -r flush flush_min <<< "$("${cron[@]}" "$work/time_pairs" --flush "$pairs" "$work/night.log" "$archive_name" \
  "$disk/flush" "$tar" -cf "$archive_name" ACTIVITY.LOG)"

# 3. Instructions of the program's own process, its children run untraced, as a whole and
#    from main on. logrotate is stripped: its main is the address that _start hands to
#    __libc_start_main, which callgrind names by its offset.
main_of() {
  if nm "$1" 2>/dev/null | awk '$3 == "main" { found = 1 } END { exit !found }'; then
    echo main
    return
  fi
  local entry offset
  entry=$(readelf -h "$1" | awk '/Entry point/ { print $4 }')
  offset=$(objdump -d --start-address="$entry" --stop-address=$((entry + 64)) "$1" |
    awk '/lea .*,%rdi/ { sub(/^.*# /, ""); print $1; exit }')
  printf '0x%016x\n' "0x$offset"
}
instructions() {
  local side=$1 program=$2 log=$work/$1.callgrind
  run_side "$side" "$work" valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log"
  local whole
  whole=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log")
  run_side "$side" "$work" valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" \
    --toggle-collect="$(main_of "$program")"
  echo "$whole $(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log")"
}
read -r kestrel_instructions kestrel_main <<< "$(instructions kestrel "$kestrel")"
read -r logrotate_instructions logrotate_main <<< "$(instructions logrotate "$logrotate")"

# 4. System calls: the program's own process, then the whole tree.
system_calls() {
  run_side "$1" "$work" strace $2 -c -o "$work/$1.calls"
  awk '$NF == "total" { print $4 }' "$work/$1.calls"
}
kestrel_calls=$(system_calls kestrel "")
kestrel_tree_calls=$(system_calls kestrel -f)
logrotate_calls=$(system_calls logrotate "")
logrotate_tree_calls=$(system_calls logrotate -f)
# Run as root, also Kestrel's own calls as the board's user (nobody here), as the systemd
# unit and a board's crontab run it: root's checks of every folder on the way are not made.
user_calls=
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  user_board=$work/as-user
  mkdir "$user_board"
  printf 'tar -cf\r\n' > "$user_board/kestrel.cfg"
  cp "$work/night.log" "$user_board/ACTIVITY.LOG"
  chown -R nobody:"$(id -gn nobody)" "$user_board"
  chmod 755 "$work"
  if (cd "$user_board" && exec setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        "${cron[@]}" strace -c -o "$user_board/calls" "$kestrel" ACTIVITY.LOG > "$user_board/report.txt" 2>&1); then
    user_calls=$(awk '$NF == "total" { print $4 }' "$user_board/calls")
  fi
fi

# 5. Peak resident memory: the archive command, a probe in front of tar, reads the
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
  run_side "$1" "$work" env KESTREL_BENCH_PEAK="$work/$1.peak"
  cat "$work/$1.peak"
}
kestrel_peak=$(peak kestrel)
logrotate_peak=$(peak logrotate)

# 6. Bytes read by Kestrel's own process, appending to a 1 KiB log and to a 4 GiB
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
  (cd "$board" && exec "${cron[@]}" strace -o "$board/trace" -y -e trace=read,pread64,readv,preadv,preadv2 \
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
sum() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }
row() { printf '%-50s %16s %16s %7s\n' "$@"; }
# A static program that has no symbol of the C library's start-up was linked without it.
linking() {
  local how
  how=$(file -b "$1" | grep -o "statically linked\|dynamically linked") || how="linking unknown"
  if [ "$how" = "statically linked" ] &&
     ! nm "$1" 2>/dev/null | awk '$3 == "__libc_start_main" { found = 1 } END { exit !found }'; then
    how="statically linked without the C library"
  fi
  echo "$how"
}
version=$(sed -n 's/^project(kestrel VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Kestrel $version ($(linking "$kestrel")) against $("$logrotate" --version 2>&1 | head -n 1) ($(linking "$logrotate"))"
echo "machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r), $(c++ --version | head -n 1)"
echo "job: a log of $(wc -l < "$work/night.log") lines ($(wc -c < "$work/night.log") bytes), tar -cf, a fresh log"
echo "disk: $disk_kind; $pairs interleaved pairs on each file system"
echo
row "" kestrel logrotate ratio
row "wall time of a whole run on ext4, median" "$(ms "$disk_k")" "$(ms "$disk_l")" "$(ratio "$disk_k" "$disk_l")"
row "  minimum" "$(ms "$disk_k_min")" "$(ms "$disk_l_min")" "$(ratio "$disk_k_min" "$disk_l_min")"
if [ "$flush_in_run" = yes ]; then
  disk_k_flushed=$disk_k
  row "  the durability flush alone (in the run above)" "$(ms "$flush")" "min $(ms "$flush_min")"
else
  disk_k_flushed=$(sum "$disk_k" "$flush")
  row "  the durability flush alone (not in the run yet)" "$(ms "$flush")" "min $(ms "$flush_min")"
  row "  median with the flush added" "$(ms "$disk_k_flushed")" "$(ms "$disk_l")" \
    "$(ratio "$disk_k_flushed" "$disk_l")"
fi
if [ -n "$ram" ]; then
  row "wall time of a whole run on tmpfs, median" "$(ms "$ram_k")" "$(ms "$ram_l")" "$(ratio "$ram_k" "$ram_l")"
  row "  minimum" "$(ms "$ram_k_min")" "$(ms "$ram_l_min")" "$(ratio "$ram_k_min" "$ram_l_min")"
fi
row "instructions of its own process" "$kestrel_instructions" "$logrotate_instructions" \
  "$(ratio "$kestrel_instructions" "$logrotate_instructions")"
row "  from main on" "$kestrel_main" "$logrotate_main" "$(ratio "$kestrel_main" "$logrotate_main")"
row "  before main: static start-up / dynamic loader" "$((kestrel_instructions - kestrel_main))" \
  "$((logrotate_instructions - logrotate_main))"
row "system calls of its own process" "$kestrel_calls" "$logrotate_calls" "$(ratio "$kestrel_calls" "$logrotate_calls")"
row "  of the whole process tree" "$kestrel_tree_calls" "$logrotate_tree_calls" \
  "$(ratio "$kestrel_tree_calls" "$logrotate_tree_calls")"
[ -z "$user_calls" ] || row "  its own, run as the board's user" "$user_calls" "" ""
row "peak resident memory while tar runs" "$kestrel_peak KiB" "$logrotate_peak KiB" \
  "$(ratio "$kestrel_peak" "$logrotate_peak")"
row "bytes read, 1 KiB log (from the log)" "$small_all ($small_log)"
row "bytes read, 4 GiB sparse log (from the log)" "$large_all ($large_log)"
echo
echo "targets:"
echo "  whole run on ext4, flush included, at most 0.85 of logrotate's:  $(at_most "$disk_k_flushed" "$(awk -v l="$disk_l" 'BEGIN { print 0.85 * l }')")"
if [ -n "$ram" ]; then
  echo "  whole run on tmpfs at most 0.75 of logrotate's:                  $(at_most "$ram_k" "$(awk -v l="$ram_l" 'BEGIN { print 0.75 * l }')")"
fi
echo "  instructions of Kestrel's own process at most 80,000:            $(at_most "$kestrel_instructions" 80000)"
echo "  system calls of Kestrel's own process at most 70:                $(at_most "$kestrel_calls" 70)"
[ -z "$user_calls" ] ||
  echo "    run as the board's user:                                       $(at_most "$user_calls" 70)"
echo "  system calls of the tree at most logrotate's:                    $(at_most "$kestrel_tree_calls" "$logrotate_tree_calls")"
echo "  peak resident memory under 1 MiB:                                $(at_most "$kestrel_peak" 1023)"
echo "  4 GiB log read no more than the 1 KiB log:                       $(at_most "$large_all" "$small_all")"
