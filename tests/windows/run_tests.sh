#!/usr/bin/env bash
# The Windows build's own end-to-end tests under Wine, beside the cases that every host
# shares (tests/shared/end_to_end_cases.txt, run by shared_cases_runner): the default
# interpreter on the current drive, a log held by another program, board lines written
# during a run, drive letters and code page 437 in names, cmd.exe's command lines, the
# local clock, the screen in an 80 x 25 tmux pane, and the host's tables. CTest runs each
# test on its own.
#
#   tests/windows/run_tests.sh BUILD_FOLDER
#
# BUILD_FOLDER holds the Windows build (kestrel.exe and tests/windows/*.exe). WINEPREFIX
# must name a prepared Wine prefix: .ci/windows makes a fresh one. For the time of the
# tests the drive letters K: and L: of that prefix name scratch folders.
# KESTREL_WINDOWS_TESTS=REGEX runs only the tests whose names match it.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/kestrel.exe" ]; then
    echo "usage: $0 BUILD_FOLDER (the Windows build, holding kestrel.exe)" >&2
    exit 2
fi
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/dosdevices" ]; then
    echo "$0: WINEPREFIX must name a prepared Wine prefix (.ci/windows makes one)" >&2
    exit 2
fi
for tool in wine tmux; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done
export WINEDEBUG=-all LANG=C.UTF-8
unset LC_ALL LC_CTYPE

CR=$'\r'
scratch=$(mktemp -d)
# The programs on a path without blanks, so that batch lines need no quotes for them.
programs=$scratch/programs
mkdir "$programs"
cp "$1/kestrel.exe" "$1/tests/windows/record_interpreter.exe" "$1/tests/windows/hold_file.exe" \
    "$1/tests/windows/host_win32_check.exe" "$programs/" || exit 2
output=$scratch/output
errors=$scratch/errors
tmux_socket=$scratch/tmux.0
panes=0
mapped_drives=()

cleanup()
{
    tmux -S "$tmux_socket" kill-server 2>/dev/null
    for drive in "${mapped_drives[@]}"; do
        rm -f "$WINEPREFIX/dosdevices/$drive"
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# --- Running the programs ----------------------------------------------------------

# The Windows name of a path of this machine: Wine's drive Z: is the root.
windows_path()
{
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}

kestrel=$(windows_path "$programs/kestrel.exe")
recorder=$(windows_path "$programs/record_interpreter.exe")

# Lets a drive letter (k, l) name a folder, until the tests end.
map_drive()
{
    local link=$WINEPREFIX/dosdevices/$1:
    if [ -e "$link" ] && [[ ! " ${mapped_drives[*]} " == *" $1: "* ]]; then
        echo "$0: the prefix already has a drive $1:" >&2
        exit 2
    fi
    ln -sfn "$2" "$link"
    mapped_drives+=("$1:")
}

# Runs kestrel.exe in a folder, started by Wine with these arguments; standard input from
# /dev/null, standard output into $output. Sets $status.
run_kestrel()
{
    local folder=$1
    shift
    (cd "$folder" && wine "$programs/kestrel.exe" "$@" </dev/null >"$output" 2>"$errors")
    status=$?
}

# Runs lines as a batch file of Wine's cmd.exe in a folder, ended with the status of the
# last line; the lines are in the console's code page, 437. Sets $status.
run_batch()
{
    local folder=$1 batch=$scratch/run.bat
    shift
    {
        printf '@echo off\r\n'
        printf '%s\r\n' "$@"
        printf 'exit /b %%ERRORLEVEL%%\r\n'
    } >"$batch"
    (cd "$folder" && wine cmd /c "$(windows_path "$batch")" </dev/null >"$output" 2>"$errors")
    status=$?
}

# --- Expected bytes ------------------------------------------------------------------

# Sets the variable named first to its other arguments as lines, each ended by CR LF.
crlf_lines()
{
    local name=$1
    shift
    printf -v "$name" '%s\r\n' "$@"
}

crlf_lines banner "" "KESTREL - Kestrel, the activity log archiver. (C) 1994 by Ada Quill." "" \
    "From The Rookery BBS, Fernhollow, (555) 010-4477. Kestrel is freeware." "" \
    "If Kestrel is useful to you, please send the author a donation at:" "" \
    "Ada Quill" "1 Example Lane" "Fernhollow, ZZ 00000" "" \
    "Donations encourage the author to write more free programs." ""
crlf_lines old_log "03:12 Caller 1 (Robin Holt) logged on at 2400 baud" "03:40 Caller 1 (Robin Holt) logged off"

# Sets the variable named first to the five lines of an archive record, the time of day
# as {time}: log path, archive name, archive program, date text, fate.
record()
{
    crlf_lines "$1" "$2 archived to $3 with $4 $5 {time}" "$2 was $6." \
        "Kestrel V1.0, the activity log archiver by Ada Quill" "* The Rookery BBS, Fernhollow, (555) 010-4477 *" ""
}

# The four step lines up to the archive name: log path, archive program.
steps()
{
    crlf_lines "$1" "Source file name         > $2" "Today's date is          > $date_text" \
        "Archive program used     > $3" "Activity log archived to > $archive_name"
}

# A fresh board folder: kestrel.cfg with the given bytes ("-": none, "/": a folder of that
# name), and ACTIVITY.LOG holding the old log. Its path in $board.
new_board()
{
    board=$(mktemp -d "$scratch/board.XXXXXX")
    case $1 in
    -) ;;
    /) mkdir "$board/kestrel.cfg" ;;
    *) printf '%s' "$1" >"$board/kestrel.cfg" ;;
    esac
    printf '%s' "$old_log" >"$board/ACTIVITY.LOG"
}

# --- Checks ----------------------------------------------------------------------------

fail()
{
    messages+="  $*"$'\n'
    failed=$((failed + 1))
}

expect_status()
{
    [ "$status" = "$1" ] || fail "exit status $status, expected $1"
}

expect_equal()
{
    [ "$2" = "$3" ] || fail "$1: '$2', expected '$3'"
}

# Compares a file's bytes with the expected ones; the time of day in an archive record
# and the call address in a report are placeholders, {time} and {address}.
expect_bytes()
{
    local what=$1 file=$2 expected=$3 normal=$scratch/normal
    if [ ! -f "$file" ]; then
        fail "$what: no file $file"
        return
    fi
    LC_ALL=C sed -E -e "s/( [0-9]{2}-[0-9]{2}-[0-9]{4}) [0-9]{2}:[0-9]{2}:[0-9]{2}($CR)\$/\\1 {time}\\2/" \
        -e 's/ at address [0-9A-F]{4}:[0-9A-F]{4}/ at address {address}/' "$file" >"$normal"
    if ! printf '%s' "$expected" | cmp -s - "$normal"; then
        fail "$what differs (< expected, > found):"
        messages+=$(diff <(printf '%s' "$expected" | LC_ALL=C cat -A) <(LC_ALL=C cat -A "$normal") | head -20)$'\n'
    fi
}

expect_listing()
{
    local found
    found=$(cd "$1" && LC_ALL=C ls -A | tr '\n' ' ')
    expect_equal "files in the folder" "${found% }" "$2"
}

expect_no_commands()
{
    [ ! -e "$1/COMMANDS.TXT" ] || fail "a command ran: $(cat "$1/COMMANDS.TXT")"
}

# --- What COMSPEC is handed ------------------------------------------------------------------

# Without COMSPEC the interpreter is \COMMAND.COM on the current drive.
test_default_interpreter_on_the_current_drive()
{
    local expected lines
    new_board $'pack\r\n'
    map_drive k "$board"
    cp "$programs/record_interpreter.exe" "$board/COMMAND.COM"
    run_batch "$board" "K:" "cd \\" "set COMSPEC=" "$kestrel activity.log"
    expect_status 0
    crlf_lines expected "\"K:\\COMMAND.COM\" /C pack $archive_name ACTIVITY.LOG" "\"K:\\COMMAND.COM\" /C del ACTIVITY.LOG"
    expect_bytes "the command lines" "$board/COMMANDS.TXT" "$expected"

    rm "$board/COMMAND.COM" "$board/COMMANDS.TXT"
    run_batch "$board" "K:" "cd \\" "set COMSPEC=" "$kestrel activity.log"
    expect_status 5
    steps lines ACTIVITY.LOG pack
    expect_bytes "standard output without K:\\COMMAND.COM" "$output" \
        "$banner$lines${CR}"$'\n'"Illegal function call in module KESTREL  at address {address}$CR"$'\n'
}

# The report of a run that read kestrel.cfg ("pack") and failed at the log: log path as
# shown, error message.
log_report()
{
    local lines
    steps lines "$2" pack
    printf -v "$1" '%s\r\n%s in module KESTREL  at address {address}\r\n' "$lines" "$3"
}

# Another program holds the log open for itself: a sharing violation, 70.
test_log_held_by_another_program()
{
    local report
    new_board $'pack\r\n'
    (cd "$board" && exec wine "$programs/hold_file.exe" ACTIVITY.LOG </dev/null >/dev/null 2>&1) &
    local holder=$!
    if ! eventually test -e "$board/ACTIVITY.LOG.held"; then
        fail "hold_file.exe did not take the log"
    else
        run_batch "$board" "set COMSPEC=$recorder" "$kestrel activity.log"
        expect_status 70
        log_report report ACTIVITY.LOG "Permission denied"
        expect_bytes "standard output" "$output" "$banner$report"
        expect_no_commands "$board"
    fi
    touch "$board/ACTIVITY.LOG.release"
    wait "$holder"
    expect_bytes "the log" "$board/ACTIVITY.LOG" "$old_log"
}

# A line that the board appends while the archive program runs (after it read the log,
# before cmd.exe deletes it) follows the record into the new log. A second run meanwhile
# ends with 70 and changes nothing.
test_board_line_written_during_a_run()
{
    local first lines line_of_board=$'04:02 Caller 2 (Dana Reyes) logged on\r\n' holder
    new_board $'pack.bat\r\n'
    # Only the first run waits, so that a second one that is not refused ends as well.
    printf '@echo off\r\nif exist ARCHIVED goto :eof\r\ncopy %%2 %%1 >NUL\r\necho 04:02 Caller 2 (Dana Reyes) logged on>>%%2\r\necho.>ARCHIVED\r\n:wait\r\nif not exist GO goto wait\r\n' \
        >"$board/pack.bat"
    (cd "$board" && exec wine "$programs/kestrel.exe" activity.log </dev/null >"$scratch/first" 2>&1) &
    holder=$!
    record first ACTIVITY.LOG "$archive_name" pack.bat "$date_text" DELETED
    if ! eventually test -e "$board/ARCHIVED"; then
        fail "the archive program did not run"
    else
        run_kestrel "$board" activity.log
        expect_status 70
        steps lines ACTIVITY.LOG pack.bat
        expect_bytes "the second run's standard output" "$output" \
            "$banner$lines${CR}"$'\n'"Permission denied in module KESTREL  at address {address}$CR"$'\n'
        grep -q "another run of Kestrel" "$errors" || fail "the second run's standard error: $(cat "$errors")"
        expect_bytes "the log during the first run" "$board/ACTIVITY.LOG" "$old_log$first$line_of_board"
    fi
    touch "$board/GO"
    wait "$holder"
    status=$?
    expect_status 0
    expect_bytes "the archive" "$board/$archive_name" "$old_log$first"
    expect_bytes "the new log" "$board/ACTIVITY.LOG" "$first$line_of_board"
    expect_listing "$board" "$archive_name ACTIVITY.LOG ARCHIVED GO kestrel.cfg pack.bat"
}

# A board that keeps the log open without sharing its deletion, and writes a line while
# the archive program runs: cmd.exe cannot delete the log, so the second record follows
# the board's line in the same log, and the line is there once.
test_board_line_in_a_log_that_del_cannot_delete()
{
    local first line_of_board=$'04:02 Caller 2 (Dana Reyes) logged on\r\n' holder
    new_board $'pack.bat\r\n'
    printf '@echo off\r\ncopy %%2 %%1 >NUL\r\necho.>%%2.write\r\n:wait\r\nif not exist %%2.written goto wait\r\n' \
        >"$board/pack.bat"
    (cd "$board" && exec wine "$programs/hold_file.exe" ACTIVITY.LOG "${line_of_board%$CR$'\n'}" \
        </dev/null >/dev/null 2>&1) &
    holder=$!
    if ! eventually test -e "$board/ACTIVITY.LOG.held"; then
        fail "hold_file.exe did not take the log"
    else
        run_kestrel "$board" activity.log
        expect_status 0
        record first ACTIVITY.LOG "$archive_name" pack.bat "$date_text" DELETED
        expect_bytes "the archive" "$board/$archive_name" "$old_log$first"
        expect_bytes "the log" "$board/ACTIVITY.LOG" "$old_log$first$line_of_board$first"
    fi
    touch "$board/ACTIVITY.LOG.release"
    wait "$holder"
}

# --- Names ---------------------------------------------------------------------------------

# Each drive has its current directory, and case is the file system's business.
test_drive_letters_and_their_current_directories()
{
    local logs expected first second lines
    new_board $'pack\r\n'
    logs=$(mktemp -d "$scratch/logs.XXXXXX")
    mkdir "$logs/Logs"
    printf '%s' "$old_log" >"$logs/Logs/Activity.Log"
    map_drive k "$board"
    map_drive l "$logs"
    run_batch "$board" "cd /d L:\\Logs" "K:" "cd \\" "set COMSPEC=$recorder" \
        "$kestrel l:activity.log /k" "$kestrel L:..\\LOGS\\.\\ACTIVITY.LOG /k"
    expect_status 0
    # The commands name the log as Kestrel resolved it, whatever the current drive.
    crlf_lines expected "\"$recorder\" /C pack $archive_name L:\\Logs\\ACTIVITY.LOG" \
        "\"$recorder\" /C pack $archive_name L:\\LOGS\\ACTIVITY.LOG"
    expect_bytes "the command lines" "$board/COMMANDS.TXT" "$expected"
    record first L:ACTIVITY.LOG "$archive_name" pack "$date_text" "NOT deleted"
    record second 'L:..\LOGS\.\ACTIVITY.LOG' "$archive_name" pack "$date_text" "NOT deleted"
    expect_bytes "the log on L:" "$logs/Logs/Activity.Log" "$old_log$first$second"
    expect_listing "$logs/Logs" "Activity.Log"
    expect_listing "$board" "ACTIVITY.LOG COMMANDS.TXT kestrel.cfg"
}

# Names are 8-bit text in code page 437 and go back to Windows in it; a character that
# the code page lacks is "?", never a look-alike that names another file.
test_names_in_the_console_code_page()
{
    local first lines expected
    new_board $'pack\r\n'
    run_batch "$board" "set COMSPEC=$recorder" "$kestrel caf"$'\x82'".log /k"
    expect_status 0
    steps lines $'CAF\x82.LOG' pack
    expect_bytes "standard output" "$output" "$banner/K eep option used.$CR"$'\n'"$lines"
    record first $'CAF\x82.LOG' "$archive_name" pack "$date_text" "NOT deleted"
    expect_bytes "the new log" "$board/CAFé.LOG" "$first"
    crlf_lines expected "\"$recorder\" /C pack $archive_name CAFé.LOG"
    expect_bytes "the command line (in UTF-8)" "$board/COMMANDS.TXT" "$expected"

    new_board $'pack\r\n'
    run_kestrel "$board" ā.log
    expect_status 64
    crlf_lines lines "Source file name         > ?.LOG" "Today's date is          > $date_text" \
        "Archive program used     > pack" "Activity log archived to > $archive_name" "" \
        "Bad file name in module KESTREL  at address {address}"
    expect_bytes "standard output for ā.log" "$output" "$banner$lines"
    expect_listing "$board" "ACTIVITY.LOG kestrel.cfg"
}

# The program's name, quoted with a blank in it, is not part of the tail.
test_command_tail_after_a_quoted_program_name()
{
    local lines
    new_board $'pack\r\n'
    mkdir "$board/Kestrel Files"
    cp "$programs/kestrel.exe" "$board/Kestrel Files/"
    map_drive k "$board"
    run_batch "$board" "set COMSPEC=$recorder" "\"K:\\Kestrel Files\\kestrel.exe\"   activity.log   /k"
    expect_status 0
    steps lines ACTIVITY.LOG pack
    expect_bytes "standard output" "$output" "$banner/K eep option used.$CR"$'\n'"$lines"
}

# cmd.exe leaves the blank before a redirection at the end of the command line, and a
# tail that ends in a blank does not end in the keep option: the redirection goes first.
test_redirection_written_before_or_after_the_command()
{
    local lines report
    new_board $'pack\r\n'
    run_batch "$board" "set COMSPEC=$recorder" ">REPORT.TXT $kestrel activity.log /k"
    expect_status 0
    steps lines ACTIVITY.LOG pack
    expect_bytes "the report, redirection first" "$board/REPORT.TXT" "$banner/K eep option used.$CR"$'\n'"$lines"

    new_board $'pack\r\n'
    run_batch "$board" "set COMSPEC=$recorder" "$kestrel activity.log /k >REPORT.TXT"
    expect_status 64
    log_report report "ACTIVITY.LOG /K " "Bad file name"
    expect_bytes "the report, redirection last" "$board/REPORT.TXT" "$banner$report"
    expect_no_commands "$board"
}

# --- The clock -----------------------------------------------------------------------------

# The date and time are the local ones: in a zone fourteen hours ahead of UTC.
test_clock_is_local_time()
{
    local zone=Pacific/Kiritimati shown written before after
    if [ ! -e "/usr/share/zoneinfo/$zone" ]; then
        fail "no time zone $zone (tzdata is not installed)"
        return
    fi
    new_board $'pack\r\n'
    before=$(TZ=$zone date +%m-%d-%Y/%s)
    TZ=$zone run_batch "$board" "set COMSPEC=$recorder" "$kestrel activity.log /k"
    after=$(TZ=$zone date +%m-%d-%Y/%s)
    [ "${before%/*}" = "${after%/*}" ] || return 0  # midnight there
    expect_status 0
    shown=$(grep -a "^Today's date is" "$output" | tr -d '\r')
    expect_equal "the date shown" "$shown" "Today's date is          > ${before%/*}"
    # The record's time, rounded to the second, lies within the run.
    written=$(grep -a ' archived to ' "$board/ACTIVITY.LOG" | tr -d '\r')
    written=${written##* }
    local written_seconds start end
    written_seconds=$(TZ=$zone date -d "$(TZ=$zone date +%Y-%m-%d) $written" +%s)
    start=${before#*/}
    end=$((${after#*/} + 1))
    if [ "$written_seconds" -lt "$start" ] || [ "$written_seconds" -gt "$end" ]; then
        fail "the record's time $written is not within the run ($(TZ=$zone date -d "@$start" +%T) to $(TZ=$zone date -d "@$end" +%T))"
    fi
}

# --- The screen, in a tmux pane -------------------------------------------------------------

# Starts an 80 x 25 pane in a folder running a shell line. The shell survives Ctrl-C,
# writes the line's status to the folder's exit-status file and keeps the pane open.
start_pane()
{
    # Each pane has a server of its own: one still shutting down refuses a new session.
    tmux -S "$tmux_socket" kill-server 2>/dev/null
    panes=$((panes + 1))
    tmux_socket=$scratch/tmux.$panes
    tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -c "$1" \
        sh -c "trap : INT QUIT; { $2; echo \$? > exit-status; } 2>/dev/null; exec sleep 600"
}

# The 25 rows as shown, without trailing blanks; the call address as {address}.
pane_rows()
{
    tmux -S "$tmux_socket" capture-pane -p |
        sed -E -e 's/ +$//' -e 's/ at address [0-9A-F]{4}:[0-9A-F]{4}$/ at address {address}/' |
        awk '{ print } END { for (row = NR; row < 25; ++row) print "" }'
}

pane_value()
{
    tmux -S "$tmux_socket" display-message -p "#{$1}"
}

# The rows given, then blank rows to the 25th.
screen_of()
{
    printf '%s\n' "$@" | awk '{ print } END { for (row = NR; row < 25; ++row) print "" }'
}

banner_rows=("" "KESTREL - Kestrel, the activity log archiver. (C) 1994 by Ada Quill." ""
    "From The Rookery BBS, Fernhollow, (555) 010-4477. Kestrel is freeware." ""
    "If Kestrel is useful to you, please send the author a donation at:" ""
    "Ada Quill" "1 Example Lane" "Fernhollow, ZZ 00000" ""
    "Donations encourage the author to write more free programs." "")

# Waits up to 20 seconds (Wine starts slowly) until a command succeeds.
eventually()
{
    local tries
    for tries in $(seq 200); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

pane_shows()
{
    [ "$(pane_rows | sed -n "$1p")" = "$2" ]
}

ended()
{
    [ -s "$1/exit-status" ]
}

expect_rows()
{
    local found
    found=$(pane_rows)
    if [ "$found" != "$2" ]; then
        fail "$1: the screen differs (< expected, > found):"
        messages+=$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$found"))$'\n'
    fi
}

# The pane after the end: the cursor shown in column 1 of the given row (from 0).
expect_cursor_shown_at()
{
    expect_equal "cursor shown" "$(pane_value cursor_flag)" 1
    expect_equal "cursor row" "$(pane_value cursor_y)" "$1"
    expect_equal "cursor column" "$(pane_value cursor_x)" 0
}

# A key that comes before the key wait's flush would be lost: sent until the run ends.
press_key_until_end()
{
    local attempt
    for attempt in $(seq 10); do
        tmux -S "$tmux_socket" send-keys "$2"
        eventually ended "$1" && return 0
    done
    return 1
}

test_screen_report_waits_for_a_key()
{
    local folder expected
    folder=$(mktemp -d "$scratch/screen.XXXXXX")
    start_pane "$folder" "wine $(printf %q "$programs/kestrel.exe") café.log"
    if ! eventually pane_shows 19 "Hit any key to return to system"; then
        fail "no key wait:"$'\n'"$(pane_rows)"
        return
    fi
    expected=$(screen_of "${banner_rows[@]}" "Source file name         > CAFé.LOG" \
        "Today's date is          > $date_text" "" "File not found in module KESTREL  at address {address}" "" \
        "Hit any key to return to system")
    expect_rows "during the key wait" "$expected"
    expect_equal "cursor shown during the key wait" "$(pane_value cursor_flag)" 0
    sleep 0.5
    ended "$folder" && fail "the run ended before a key was pressed"

    press_key_until_end "$folder" x || fail "the key did not end the run"
    status=$(cat "$folder/exit-status")
    expect_status 53
    expect_rows "after the key" "$expected"
    expect_cursor_shown_at 19
}

test_screen_no_key_wait_with_input_from_null_device()
{
    local folder
    folder=$(mktemp -d "$scratch/screen.XXXXXX")
    start_pane "$folder" "wine $(printf %q "$programs/kestrel.exe") log.txt < /dev/null"
    eventually ended "$folder" || fail "the run did not end"
    status=$(cat "$folder/exit-status")
    expect_status 53
    expect_rows "at the end" "$(screen_of "${banner_rows[@]}" "Source file name         > LOG.TXT" \
        "Today's date is          > $date_text" "" "File not found in module KESTREL  at address {address}")"
    expect_cursor_shown_at 17
}

# The run's lines follow what the archive program wrote; when that scrolled the screen,
# the last row is still blank at the end.
test_screen_run_continues_below_the_archive_programs_output()
{
    local lines folder first_row cursor_row expected found row
    for lines in 3 40; do
        folder=$(mktemp -d "$scratch/screen.XXXXXX")
        printf 'pack.bat\r\n' >"$folder/kestrel.cfg"
        printf 'board activity\r\n' >"$folder/LOG.TXT"
        printf '@echo off\r\nfor /L %%%%i in (1,1,%d) do echo packing %%2 as %%1, line %%%%i\r\n' "$lines" \
            >"$folder/pack.bat"
        start_pane "$folder" "wine $(printf %q "$programs/kestrel.exe") log.txt"
        eventually ended "$folder" || fail "the run did not end"
        status=$(cat "$folder/exit-status")
        expect_status 0
        if [ "$lines" = 3 ]; then
            expected=$(screen_of "${banner_rows[@]}" "Source file name         > LOG.TXT" \
                "Today's date is          > $date_text" "Archive program used     > pack.bat" \
                "Activity log archived to > $archive_name" "packing LOG.TXT as $archive_name, line 1" \
                "packing LOG.TXT as $archive_name, line 2" "packing LOG.TXT as $archive_name, line 3" \
                "Deleting                 > LOG.TXT")
            cursor_row=21
        else
            local shown=()
            for row in $(seq 19 40); do
                shown+=("packing LOG.TXT as $archive_name, line $row")
            done
            expected=$(screen_of "${shown[@]}" "Deleting                 > LOG.TXT")
            cursor_row=23
        fi
        expect_rows "$lines lines of output" "$expected"
        expect_cursor_shown_at "$cursor_row"
    done
}

# Ctrl-C while the archive program runs does not stop Kestrel. (What it does to the
# archive program is the interpreter's business, and Wine's differs from Windows's.)
test_screen_ctrl_c_during_a_command()
{
    local folder
    folder=$(mktemp -d "$scratch/screen.XXXXXX")
    printf 'pack.bat\r\n' >"$folder/kestrel.cfg"
    printf 'board activity\r\n' >"$folder/LOG.TXT"
    printf '@echo off\r\necho archiving\r\n:wait\r\nif not exist GO goto wait\r\n' >"$folder/pack.bat"
    start_pane "$folder" "wine $(printf %q "$programs/kestrel.exe") log.txt"
    if ! eventually pane_shows 18 "archiving"; then
        fail "the archive program did not start:"$'\n'"$(pane_rows)"
        touch "$folder/GO"
        return
    fi
    tmux -S "$tmux_socket" send-keys C-c
    tmux -S "$tmux_socket" send-keys C-c
    sleep 1
    touch "$folder/GO"
    eventually ended "$folder" || fail "the run did not end"
    status=$(cat "$folder/exit-status")
    case $status in
    0) pane_rows | grep -q "Deleting                 > LOG.TXT$" || fail "no Deleting line after Ctrl-C:"$'\n'"$(pane_rows)" ;;
    1) pane_rows | grep -q "Archive program failed" || fail "no failure line after Ctrl-C:"$'\n'"$(pane_rows)" ;;
    *) fail "exit status $status after Ctrl-C, expected 0 or 1" ;;
    esac
    expect_equal "last row" "$(pane_rows | sed -n 25p)" ""
    expect_equal "cursor shown" "$(pane_value cursor_flag)" 1
}

# --- The host's tables ------------------------------------------------------------------------

test_host_tables()
{
    wine "$programs/host_win32_check.exe" </dev/null >"$output" 2>&1
    status=$?
    expect_status 0
    [ -s "$output" ] && messages+=$(cat "$output")$'\n'
}

# --- Names that cmd.exe would act on ------------------------------------------------------------

# cmd.exe splits a command at "&", escapes with "^", expands "%NAME%" and "!NAME!" and takes
# "/" for a switch: a log path that holds one is refused with 64 before anything is
# written, so nothing is archived or deleted.
test_names_that_cmd_would_act_on()
{
    local name report listing
    for name in 'a&b.log' 'a^b.log' '%os%.log' 'a!b.log' 'logs/activity.log' "$(windows_path "$scratch")/activity.log"; do
        new_board $'pack\r\n'
        mkdir "$board/LOGS"
        printf '%s' "$old_log" >"$board/LOGS/ACTIVITY.LOG"
        listing=$(cd "$board" && LC_ALL=C ls -A | tr '\n' ' ')
        run_kestrel "$board" "$name"
        local upper_name
        upper_name=$(printf '%s' "$name" | tr a-z A-Z)
        log_report report "$upper_name" "Bad file name"
        expect_status 64
        expect_bytes "$name: standard output" "$output" "$banner$report"
        expect_bytes "$name: the log" "$board/ACTIVITY.LOG" "$old_log"
        expect_bytes "$name: the log in LOGS" "$board/LOGS/ACTIVITY.LOG" "$old_log"
        expect_listing "$board" "${listing% }"
    done
}

# --- The run ------------------------------------------------------------------------------------

failures=0
tests=$(declare -F | awk '$3 ~ /^test_/ { print $3 }')
for test in $tests; do
    [ -n "${KESTREL_WINDOWS_TESTS:-}" ] && [[ ! $test =~ $KESTREL_WINDOWS_TESTS ]] && continue
    failed=0
    messages=
    date_text=$(date +%m-%d-%Y)
    archive_name=${date_text:0:2}${date_text:3:2}${date_text:8:2}
    "$test"
    if [ "$(date +%m-%d-%Y)" != "$date_text" ]; then
        echo "SKIP $test (midnight passed during the test)"
    elif [ "$failed" -eq 0 ]; then
        echo "PASS $test"
    else
        echo "FAIL $test"
        printf '%s' "$messages"
        failures=$((failures + 1))
    fi
done
tmux -S "$tmux_socket" kill-server 2>/dev/null
if [ "$failures" -ne 0 ]; then
    echo "$failures Windows test(s) failed"
    exit 1
fi
echo "All Windows tests passed"
