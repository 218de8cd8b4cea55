#!/usr/bin/env bash
# Kestrel against logrotate and against the limit on the same job: the archive record
# appended to a 500-line activity log, tar -rf MMDDYY ACTIVITY.LOG, the log deleted, and a
# new log begun with the same record.
#
#   bench/bench.sh [PAIRS [DIRTY]]     PAIRS timed rounds on each file system (default 500),
#                                      DIRTY rounds with dirty data (default PAIRS / 10, at
#                                      least 10)
#   KESTREL_BUILD=DIR                  use the programs of an existing build folder
#   KESTREL_BENCH_DISK=DIR             the disk folder that holds the ext4 image (default
#                                      /var/tmp); without root, DIR itself if it is ext4
#   KESTREL_BENCH_DIRT_MIB=N           the unrelated dirty data, in MiB (default 500)
#   KESTREL_BENCH_SAMPLES=DIR          keep every run's time there, one file a file system
#
# The sides, each a whole process tree started as cron starts it (no terminal, a cron job's
# environment, the report to a file):
#   kestrel          kestrel ACTIVITY.LOG, kestrel.cfg "tar -rf", COMSPEC kestrel-command;
#   logrotate        logrotate -f with rotate 0 and create; its prerotate script appends the
#                    record (printf, a builtin of sh) and runs tar -rf, its postrotate script
#                    appends the record to the new log;
#   limit, limit-musl  bench/limit.c, only the job's system calls, with the flushes that
#                    Kestrel makes (read from a trace of Kestrel's run on that file system),
#                    linked statically with the C library and, where musl-gcc is
#                    installed, with musl.
# Every side's first run is checked: the archive holds the log with the record at its end,
# and the new log is the record.
#
# Reports:
#   1. wall time, median [p10, p90] of PAIRS rounds on tmpfs and on an ext4 image on a loop
#      device, the sides in turn (bench/time_pairs.cpp, no shell in the timed region), and
#      each ratio of medians with its 90% bootstrap interval;
#   2. the same on the ext4 image with DIRT_MIB MiB of unrelated data written, not flushed,
#      to the same file system just before each run, against clean runs in the same rounds;
#   3. the flushes of each side's process tree (strace -f), and Kestrel's own in order;
#   4. system calls of each side's own process and of its tree (strace -c);
#   5. instructions (callgrind) of each side's own process, Kestrel's and logrotate's from
#      main on, and of the whole tree (--trace-children, every process counted up to its
#      exit or its execve: kestrel-command becomes tar, sh may become tar);
#   6. peak resident memory while tar runs, and the bytes Kestrel reads from a 4 GiB
#      sparse log against a 1 KiB one;
#   7. what starting a program costs: a static one that only returns, with each C library,
#      and kestrel-command running rem.
#
# Without KESTREL_BUILD the programs are built as released (Release, static) in build-bench.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pairs=${1:-500}
dirty_rounds=${2:-$(( pairs / 10 > 10 ? pairs / 10 : 10 ))}
dirt_mib=${KESTREL_BENCH_DIRT_MIB:-500}

# Cron gives its jobs no terminal; on one, Kestrel would clear it at the start of each run.
if [ -z "${KESTREL_BENCH_DETACHED:-}" ] && command -v setsid >/dev/null; then
  KESTREL_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi

export PATH=$PATH:/usr/sbin:/sbin
install_if_missing() {
  if ! command -v "$1" >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null || true
  fi
}
install_if_missing logrotate logrotate
install_if_missing musl-gcc musl-tools
for tool in logrotate valgrind strace tar c++ cc objdump readelf nm; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 2; }
done
logrotate=$(command -v logrotate)
tar=$(command -v tar)

build=${KESTREL_BUILD:-$top/build-bench}
if [ -z "${KESTREL_BUILD:-}" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF -DKESTREL_STATIC=ON >/dev/null
  cmake --build "$build" -j6 >/dev/null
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
cc -std=c11 -O2 -Wall -Wextra -static -o "$work/limit" "$top/bench/limit.c"
limits=(limit)
if command -v musl-gcc >/dev/null; then
  musl-gcc -std=c11 -O2 -Wall -Wextra -static -o "$work/limit-musl" "$top/bench/limit.c"
  limits+=(limit-musl)
fi
sides=(kestrel logrotate "${limits[@]}")

# The environment of a cron job on Debian: a short PATH and the system's locale.
cron=(env -i PATH=/usr/bin:/bin HOME="$work" LOGNAME="$(id -un)" SHELL=/bin/sh LANG=C.UTF-8
      COMSPEC="$interpreter")

# The activity log of a busy night: 500 lines of CR LF text.
for i in $(seq 1 250); do
  printf '12-21-26 22:%02d:%02d User CALLER %03d logged on at 2400 baud\r\n' $((i / 60 % 60)) $((i % 60)) "$i"
  printf '12-21-26 22:%02d:%02d User CALLER %03d logged off\r\n' $((i / 60 % 60)) $((i % 60)) "$i"
done > "$work/night.log"
archive_name=$(date +%m%d%y)

# The two file systems: an ext4 image on a loop device (a disk folder on ext4 without root),
# made with its inode tables and journal written at once, so that no lazy initialisation
# writes during the runs; and tmpfs. The image is sparse and large, as a board's disk is:
# ext4 writes back all its dirty data once that reaches half of its free space.
disk=${KESTREL_BENCH_DISK:-/var/tmp}
image_mib=$((8 * dirt_mib + 1024))
if [ "$(id -u)" = 0 ] && command -v mkfs.ext4 >/dev/null; then
  [ "$(stat -f -c %T "$disk")" != tmpfs ] || echo "bench: $disk is on tmpfs: the ext4 image is not on a disk" >&2
  disk_boards=$(mktemp -d "$disk/kestrel-bench.XXXXXX")
  truncate -s "${image_mib}M" "$disk_boards/ext4.image"
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$disk_boards/ext4.image"
  mkdir "$disk_boards/mount"
  mount -o loop "$disk_boards/ext4.image" "$disk_boards/mount"
  mounted=$disk_boards/mount
  ext4=$mounted
  ext4_kind="an ext4 image of $image_mib MiB on a loop device, its file on $(df --output=fstype "$disk" | tail -n 1)"
elif [ "$(stat -f -c %T "$disk")" = ext2/ext3 ]; then
  disk_boards=$(mktemp -d "$disk/kestrel-bench.XXXXXX")
  ext4=$disk_boards
  ext4_kind="a folder on the ext4 disk (not root: no image)"
else
  echo "bench: $disk is not on ext4, and only root can mount an ext4 image" >&2
  exit 2
fi
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  ram=$(mktemp -d /dev/shm/kestrel-bench.XXXXXX)
else
  ram=$(mktemp -d "$work/ram.XXXXXX")
  mount -t tmpfs -o size=64M tmpfs "$ram" 2>/dev/null ||
    { echo "bench: no tmpfs (/dev/shm) to run on" >&2; exit 2; }
fi
ext4=$(realpath "$ext4")
ram=$(realpath "$ram")
mkdir "$ext4/dirt"
dirt=$ext4/dirt/unrelated.data

# The record of a run, as Kestrel writes it: the new log of a first run. The other sides
# write these bytes; only the time in them differs from Kestrel's own.
mkdir "$work/sample"
printf 'tar -rf\r\n' > "$work/sample/kestrel.cfg"
cp "$work/night.log" "$work/sample/ACTIVITY.LOG"
(cd "$work/sample" && exec "${cron[@]}" "$kestrel" ACTIVITY.LOG > report.txt)
record=$(cat "$work/sample/ACTIVITY.LOG"; printf x)
record=${record%x}
[ "$(printf %s "$record" | wc -l)" = 5 ] || { echo "bench: Kestrel's record is not five lines" >&2; exit 1; }
# The record as the text of a printf in the scripts of logrotate's configuration.
printf_record=$(printf %s "$record" | sed -e 's/\\/\\\\/g' -e 's/%/%%/g' -e "s/'/'\\\\''/g" -e 's/\r$/\\r\\n/' | tr -d '\n')

# Kestrel's flushes, from a trace of its own process: the lists of the limit for its three
# moments (before the archive program, before the deletion, after the new log's record),
# split by the two commands it starts. The log is "log", the board's folder "folder",
# today's archive files "archives".
flush_plan() {
  local board=$1/kestrel
  run_side kestrel "$1" strace -y -o "$work/plan.trace" -e trace=fsync,fdatasync,syncfs,sync,vfork,fork,clone,clone3
  awk -v folder="$board" -v archive="$archive_name" '
    BEGIN { phase = 0 }
    # The archive files are flushed together: one "archives" for a run of them.
    function add(item) {
      if (item != "archives" || last[phase] != item) list[phase] = list[phase] (list[phase] == "" ? "" : ",") item
      last[phase] = item
    }
    /^(vfork|fork|clone|clone3)\(/ { phase++; next }
    /^(fsync|fdatasync|syncfs|sync)\(/ {
      call = substr($0, 1, index($0, "(") - 1)
      if (call == "sync") { add("sync"); next }
      path = substr($0, index($0, "<") + 1); path = substr(path, 1, index(path, ">") - 1)
      sub(/ \(deleted\)$/, "", path)
      base = path; sub(/.*\//, "", base)
      if (path == folder) what = "folder"
      # The new log, made without a name before the deletion, keeps the name the kernel
      # gave it then (its inode) in the trace.
      else if (base == "ACTIVITY.LOG" || base ~ /^#[0-9]+$/) what = "log"
      else if (base == archive || index(base, archive ".") == 1) what = "archives"
      else { print "bench: Kestrel flushes " path ", which the limit cannot" > "/dev/stderr"; failed = 1; what = "?" }
      if (call == "syncfs") add("syncfs")
      else add((call == "fdatasync" ? "data-" : "") what)
    }
    END {
      if (failed) exit 1
      if (phase != 2) { print "bench: Kestrel started " phase " commands, not two" > "/dev/stderr"; exit 1 }
      for (p = 0; p < 3; p++) printf "%s%s", (list[p] == "" ? "-" : list[p]), (p < 2 ? " " : "\n")
    }' "$work/plan.trace"
}

# A board folder for each side under $1, with Kestrel's kestrel.cfg and logrotate's job.conf.
set_up_boards() {
  local side
  for side in "${sides[@]}"; do mkdir -p "$1/$side"; done
  printf 'tar -rf\r\n' > "$1/kestrel/kestrel.cfg"
  cat > "$1/logrotate/job.conf" <<CONF
$1/logrotate/ACTIVITY.LOG {
    rotate 0
    create
    nocompress
    prerotate
        cd $1/logrotate && printf '$printf_record' >> ACTIVITY.LOG && $tar -rf $archive_name ACTIVITY.LOG
    endscript
    postrotate
        printf '$printf_record' >> $1/logrotate/ACTIVITY.LOG
    endscript
}
CONF
  chmod 644 "$1/logrotate/job.conf"
}

# The command of side $1 in the boards under $2, in command_words.
limit_plan=()
command_of() {
  case $1 in
  kestrel) command_words=("$kestrel" ACTIVITY.LOG) ;;
  logrotate) command_words=("$logrotate" -f -s "$2/logrotate/state" job.conf) ;;
  limit*) command_words=("$work/$1" "${limit_plan[@]}" "$archive_name" ACTIVITY.LOG "$record" "$tar") ;;
  esac
}

# Masks the date and time of a record, so that two runs' records compare equal.
masked() { sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r$/DATE TIME\r/' "$@"; }

# One untimed run of side $1 in the boards under $2, through the tool in front of it ("$@"
# after the two). The board is prepared as time_pairs prepares it, and the run must do
# the same job as Kestrel's: the archive holds the night's log with the record at its end,
# and the new log is the record.
run_side() {
  local side=$1 boards=$2
  shift 2
  local board=$boards/$side
  rm -f "$board/$archive_name" "$board/ACTIVITY.LOG"* "$dirt"
  cp "$work/night.log" "$board/ACTIVITY.LOG"
  sync -f "$board"
  command_of "$side" "$boards"
  (cd "$board" && exec "${cron[@]}" "$@" "${command_words[@]}" > report.txt)
  { cat "$work/night.log"; printf %s "$record"; } | masked > "$work/expected.old"
  printf %s "$record" | masked > "$work/expected.new"
  "$tar" -xOf "$board/$archive_name" ACTIVITY.LOG | masked | cmp -s - "$work/expected.old" &&
    masked "$board/ACTIVITY.LOG" | cmp -s - "$work/expected.new" ||
    { echo "bench: the $side run did not do the job in $board" >&2; exit 1; }
}

# The limit's flushes on a file system, the boards made and each side checked once.
prepare_file_system() {
  set_up_boards "$1"
  local plan
  plan=$(flush_plan "$1")
  read -r -a limit_plan <<< "$plan"
  local side
  for side in "${sides[@]}"; do run_side "$side" "$1"; done
}

# 1 and 2. The timed rounds under $1 (a label), with time_pairs' further words "$@".
timed_rounds() {
  local label=$1 rounds=$2
  shift 2
  "${cron[@]}" "$work/time_pairs" "$rounds" "$work/night.log" "$archive_name" \
    --samples "$work/samples.$label" "$@" > "$work/figures.$label"
}
# The words of one side for time_pairs, named $2, of side $3 in the boards under $1.
side_words() {
  local boards=$1 name=$2 side=$3
  command_of "$side" "$boards"
  side_words_out=("$name" "$boards/$side" "${command_words[@]}")
}
# The rounds of every side on the file system of the boards under $2, labelled $1.
rounds_on() {
  local label=$1 boards=$2 words=() side
  prepare_file_system "$boards"
  printf -v "plan_$label" %s "${limit_plan[*]}"
  for side in "${sides[@]}"; do
    side_words "$boards" "$side" "$side"
    words+=("${side_words_out[@]}" --)
  done
  timed_rounds "$label" "$pairs" "${words[@]}"
}
plan_tmpfs=
plan_ext4=
rounds_on tmpfs "$ram"
rounds_on ext4 "$ext4"
dirty_words=()
side_words "$ext4" kestrel-clean kestrel; dirty_words+=("${side_words_out[@]}" --)
for side in "${sides[@]}"; do
  side_words "$ext4" "$side-dirty" "$side"; dirty_words+=(--dirty "${side_words_out[@]}" --)
done
timed_rounds dirty "$dirty_rounds" --dirt "$dirt" "$dirt_mib" "${dirty_words[@]}"
# What starting a program costs here: one that only returns, linked statically with each C
# library, and kestrel-command running an internal command (rem).
mkdir "$work/starts"
printf 'int main(void) { return 0; }\n' > "$work/empty.c"
cc -O2 -static -o "$work/empty" "$work/empty.c"
start_words=(empty "$work/starts" "$work/empty" -- kestrel-command "$work/starts" "$interpreter" /C rem)
if [ -n "${limits[1]:-}" ]; then
  musl-gcc -O2 -static -o "$work/empty-musl" "$work/empty.c"
  start_words+=(-- empty-musl "$work/starts" "$work/empty-musl")
fi
"${cron[@]}" "$work/time_pairs" "$pairs" - - --samples "$work/samples.starts" "${start_words[@]}" > "$work/figures.starts"
if [ -n "${KESTREL_BENCH_SAMPLES:-}" ]; then
  mkdir -p "$KESTREL_BENCH_SAMPLES"
  cp "$work"/samples.* "$KESTREL_BENCH_SAMPLES"/
fi

# 3 and 4. System calls of each side on the ext4 image: its own process, its tree, and the
# flushes of the tree by name.
calls_of() {
  run_side "$1" "$ext4" strace $2 -c -o "$work/$1.calls$2"
}
total_calls() { awk '$NF == "total" { print $4 }' "$1"; }
named_calls() { awk -v name="$2" '$NF == name { n = $4 } END { print n + 0 }' "$1"; }
for side in "${sides[@]}"; do
  calls_of "$side" ""
  calls_of "$side" -f
done
# Run as root, also Kestrel's own calls as the board's user (nobody here), as the systemd
# unit and a board's crontab run it: root's checks of every folder on the way are not made.
user_calls=
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  user_board=$work/as-user
  mkdir "$user_board"
  printf 'tar -rf\r\n' > "$user_board/kestrel.cfg"
  cp "$work/night.log" "$user_board/ACTIVITY.LOG"
  chown -R nobody:"$(id -gn nobody)" "$user_board"
  chmod 755 "$work"
  if (cd "$user_board" && exec setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        "${cron[@]}" strace -c -o "$user_board/calls" "$kestrel" ACTIVITY.LOG > "$user_board/report.txt" 2>&1); then
    user_calls=$(total_calls "$user_board/calls")
  fi
fi

# 5. Instructions. Own: the side's process alone, its children untraced, whole and from
#    main on (logrotate is stripped: its main is the address that _start hands to
#    __libc_start_main, which callgrind names by its offset). Tree: every process, each
#    counter dumped and zeroed before a fork and an execve, so that a child starts from
#    nothing and a process that becomes another program is counted up to that moment.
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
collected() { sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$1"; }
instructions() {
  local side=$1 log=$work/$1.callgrind tree=$work/$1.tree
  run_side "$side" "$ext4" valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log"
  local own from_main=- sum
  own=$(collected "$log")
  if [ "$side" = kestrel ] || [ "$side" = logrotate ]; then
    run_side "$side" "$ext4" valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" \
      --toggle-collect="$(main_of "${command_words[0]}")"
    from_main=$(collected "$log")
  fi
  mkdir "$tree"
  run_side "$side" "$ext4" valgrind --tool=callgrind --trace-children=yes --log-file="$tree/log.%p" \
    --callgrind-out-file="$tree/out.%p" --dump-before=vfork --dump-before=__vfork --dump-before=fork \
    --dump-before=_Fork --dump-before=__libc_fork --dump-before=execve
  sum=$(cat "$tree"/out.* | awk '/^totals:/ { n += $2 } END { print n }')
  echo "$own $from_main $sum"
}
for side in "${sides[@]}"; do
  counts=$(instructions "$side")
  read -r "own_${side//-/_}" "main_${side//-/_}" "tree_${side//-/_}" <<< "$counts"
done

# 6. Peak resident memory: the archive command, a probe in front of tar, reads the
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
exec tar -rf "$@"
PROBE
chmod +x "$work/probe-tar"
peak() {
  local board=$work/peak-$1
  mkdir "$board"
  cp "$work/night.log" "$board/ACTIVITY.LOG"
  if [ "$1" = kestrel ]; then
    printf '%s\r\n' "$work/probe-tar" > "$board/kestrel.cfg"
    (cd "$board" && exec "${cron[@]}" KESTREL_BENCH_PEAK="$board/peak" "$kestrel" ACTIVITY.LOG > report.txt)
  else
    printf '%s {\n rotate 0\n create\n prerotate\n  cd %s && %s %s ACTIVITY.LOG\n endscript\n}\n' \
      "$board/ACTIVITY.LOG" "$board" "$work/probe-tar" "$archive_name" > "$board/job.conf"
    (cd "$board" && exec "${cron[@]}" KESTREL_BENCH_PEAK="$board/peak" "$logrotate" -f -s "$board/state" job.conf > report.txt)
  fi
  cat "$board/peak"
}
kestrel_peak=$(peak kestrel)
logrotate_peak=$(peak logrotate)

# Bytes read by Kestrel's own process, appending to a 1 KiB log and to a 4 GiB sparse one.
# The archive program is true, so that nothing reads the 4 GiB but Kestrel. Gives the
# bytes of every read, then those of the reads from the log.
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
small=$(bytes_read small)
large=$(bytes_read large)
read -r small_all small_log <<< "$small"
read -r large_all large_log <<< "$large"

# The report.
figure() { awk -v side="$2" '$1 == "side" && $2 == side { printf "%.2f [%.2f, %.2f]", $3 / 1000, $4 / 1000, $5 / 1000 }' "$work/figures.$1"; }
ratio_of() { awk -v a="$2" -v b="$3" '$1 == "ratio" && $2 == a && $3 == b { print $4, $5, $6 }' "$work/figures.$1"; }
# A comparison's line: its ratio, interval and target, and whether the target is met.
compare() {
  local label=$1 a=$2 b=$3 target=$4 text=$5
  local r lo hi verdict=""
  read -r r lo hi <<< "$(ratio_of "$label" "$a" "$b")"
  if [ -n "$target" ]; then
    verdict=$(awk -v r="$r" -v lo="$lo" -v hi="$hi" -v t="$target" 'BEGIN {
      if (hi <= t) print "met"; else if (r <= t) print "met (the interval reaches past)";
      else if (lo <= t) print "MISSED (the interval reaches under)"; else print "MISSED" }')
    target="at most $target"
  fi
  printf '  %-36s %6.3f [%.3f, %.3f]  %-12s %s\n' "$text" "$r" "$lo" "$hi" "$target" "$verdict" | sed 's/ *$//'
}
counted() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }
# How a program is linked, as file(1) tells it.
linking() {
  local how
  how=$(file -b "$1" | grep -o "static-pie linked\|statically linked\|dynamically linked") || how="linking unknown"
  [ "$how" != "static-pie linked" ] || how="statically linked, position independent"
  echo "$how"
}
version=$(sed -n 's/^project(kestrel VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
libc=$(ldd --version 2>&1 | head -n 1 | sed 's/.* \([0-9][0-9.]*\)$/glibc \1/')
musl=
if [ -n "${limits[1]:-}" ]; then
  musl=$(for loader in /lib/ld-musl-*.so.1 /lib/*-linux-musl/libc.so; do [ -x "$loader" ] && { "$loader" 2>&1 || true; }; done |
    sed -n 's/^Version /musl /p' | head -n 1)
  musl=", limit-musl with ${musl:-musl}"
fi

echo "Kestrel $version ($(linking "$kestrel")) against $("$logrotate" --version 2>&1 | head -n 1) ($(linking "$logrotate"))"
echo "  and the limit (bench/limit.c, statically linked: limit with $libc$musl)"
echo "machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r), $(c++ --version | head -n 1), $("$tar" --version | head -n 1)"
echo "job: a log of $(wc -l < "$work/night.log") lines ($(wc -c < "$work/night.log") bytes), the record ($(printf %s "$record" | wc -c) bytes) appended,"
echo "  tar -rf $archive_name ACTIVITY.LOG, the log deleted, a new log with the record"
echo "file systems: tmpfs; $ext4_kind"
echo "rounds: $pairs on each, the sides in turn; $dirty_rounds with $dirt_mib MiB of unrelated data written, not flushed, before each dirty run"
echo "the limit's flushes, as Kestrel's (before the archive program | before the deletion | after the new log's record):"
echo "  tmpfs: ${plan_tmpfs// / | }; ext4: ${plan_ext4// / | }"
echo
printf '%-24s %24s %24s %24s\n' "wall time, ms" tmpfs "ext4 image" "ext4, $dirt_mib MiB dirty"
for side in "${sides[@]}"; do
  printf '%-24s %24s %24s %24s\n' "$side" "$(figure tmpfs "$side")" "$(figure ext4 "$side")" "$(figure dirty "$side-dirty")"
  [ "$side" != kestrel ] || printf '%-24s %24s %24s %24s\n' "  clean, same rounds" "" "" "$(figure dirty kestrel-clean)"
done
echo "  (median [p10, p90] of the whole process tree)"
echo "start and end of a program, ms: static, returning at once: $(figure starts empty) with the C library${limits[1]:+, $(figure starts empty-musl) with musl};"
echo "  kestrel-command /C rem: $(figure starts kestrel-command)"
echo
echo "ratio of medians [90% bootstrap interval], against the targets"
compare tmpfs kestrel logrotate 0.8 "tmpfs: kestrel / logrotate"
for limit in "${limits[@]}"; do compare tmpfs kestrel "$limit" 1.5 "tmpfs: kestrel / $limit"; done
compare ext4 kestrel logrotate 1.05 "ext4: kestrel / logrotate"
for limit in "${limits[@]}"; do compare ext4 kestrel "$limit" 1.15 "ext4: kestrel / $limit"; done
compare dirty kestrel-dirty kestrel-clean 2 "ext4 dirty: kestrel / kestrel clean"
compare dirty kestrel-dirty logrotate-dirty "" "ext4 dirty: kestrel / logrotate"
for limit in "${limits[@]}"; do compare dirty kestrel-dirty "$limit-dirty" "" "ext4 dirty: kestrel / $limit"; done
echo
row() { printf '%-36s' "$1"; shift; printf ' %11s' "$@"; printf '\n'; }
row "on the ext4 image" "${sides[@]}"
calls_row() {
  local text=$1 file=$2 name=$3 out=() side
  for side in "${sides[@]}"; do
    if [ -z "$name" ]; then out+=("$(total_calls "$work/$side.calls$file")")
    else out+=("$(named_calls "$work/$side.calls$file" "$name")"); fi
  done
  row "$text" "${out[@]}"
}
calls_row "system calls of its own process" "" ""
[ -z "$user_calls" ] || row "  run as the board's user" "$user_calls"
calls_row "  of the whole process tree" -f ""
for call in fsync fdatasync syncfs sync; do calls_row "  $call, the tree" -f "$call"; done
instruction_row() {
  local text=$1 kind=$2 out=() side v
  for side in "${sides[@]}"; do v=${kind}_${side//-/_}; out+=("$(counted "${!v:--}")"); done
  row "$text" "${out[@]}"
}
instruction_row "instructions of its own process" own
instruction_row "  from main on" main
instruction_row "  of the whole process tree" tree
row "peak resident memory while tar runs" "$kestrel_peak KiB" "$logrotate_peak KiB"
echo "bytes Kestrel reads (from the log): 1 KiB log $small_all ($small_log), 4 GiB sparse log $large_all ($large_log)"
echo "earlier targets: peak resident memory under 1 MiB: $(awk -v p="$kestrel_peak" 'BEGIN { print (p <= 1023) ? "met" : "MISSED" }');" \
  "the 4 GiB log read no more than the 1 KiB log: $(awk -v a="$large_all" -v b="$small_all" 'BEGIN { print (a <= b) ? "met" : "MISSED" }')"

# The limit stands for Kestrel's durability only if it flushes as often: else the report
# says so and the benchmark ends with status 1.
flush_counts() { local call; for call in fsync fdatasync syncfs sync; do echo "$(named_calls "$work/$1.calls-f" "$call") $call"; done | paste -sd ' '; }
unfair=
for limit in "${limits[@]}"; do
  if [ "$(flush_counts "$limit")" != "$(flush_counts kestrel)" ]; then
    echo "UNFAIR: $limit makes $(flush_counts "$limit"), kestrel $(flush_counts kestrel)"
    unfair=yes
  fi
done
[ -z "$unfair" ] || exit 1
