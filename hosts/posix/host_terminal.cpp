// The POSIX host's terminal and signals: the screen's descriptor and modes, the start-up
// dispositions, and the terminal put back on every end and around a stop.
#include "host.h"
#include "posix_command.h"
#include "posix_process.h"
#include "posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// The signals that the run may ignore or catch; a command gets SIG_DFL for each one that the
// run changed from its default, and the others as the run found them.
constexpr int handled_signals[] = {
    SIGINT,  SIGQUIT,   SIGPIPE, SIGXFSZ, SIGTTOU, SIGTSTP, SIGCONT, SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGSYS,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,
    SIGSEGV,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr std::size_t handled_count = std::size(handled_signals);
// For each handled signal, whether the run changed it from the default that a command is to
// get. Only the signals that the run changes are asked about: a run without a terminal makes
// no call for the others.
bool changed_from_default[handled_count];

int screen_descriptor = -1;
int answer_descriptor = -1;  // where the terminal's answers to queries arrive
bool modes_found = false;
termios found_modes;
termios run_modes;

// What the signal handlers see. screen_taken: the run holds the terminal; stopped_away:
// it was put back for a stop and not yet taken again.
volatile sig_atomic_t screen_taken = 0;
volatile sig_atomic_t stopped_away = 0;
volatile sig_atomic_t resumed = 0;
// Set by every SIGCONT: the console then asks whether the run was continued in the background.
volatile sig_atomic_t continued = 0;
const char* volatile take_sequence = "";
const char* volatile restore_sequence = "";

// A signal that comes while a control sequence is being written waits until the write is
// over, so that nothing the handler writes lands inside a sequence.
volatile sig_atomic_t writing = 0;
volatile sig_atomic_t deferred_end = 0;
volatile sig_atomic_t deferred_stop = 0;
volatile sig_atomic_t deferred_continue = 0;

void on_terminating_signal(int number);
void on_stop_signal(int number);
void on_continue_signal(int number);

// Sets a signal's handler with the flags; false when the kernel refuses.
bool set_disposition(int number, void (*handler)(int), int flags = 0)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    return sigaction(number, &action, nullptr) == 0;
}

// Whether the terminal of the descriptor has another process group in the foreground.
bool in_background(int descriptor)
{
    pid_t foreground = tcgetpgrp(descriptor);
    return foreground >= 0 && foreground != getpgrp();
}

// A control sequence to the screen's terminal.
void write_text(const char* text)
{
    write_all(screen_descriptor, text, std::strlen(text));
}

// The terminal put back for an end or a stop; async-signal-safe, as is all up to the handlers.
void put_terminal_back()
{
    if (!screen_taken || stopped_away)
        return;
    write_text(restore_sequence);
    if (modes_found)
        set_modes(screen_descriptor, found_modes, TCSANOW);
}

// The terminal taken again after a stop, unless the run now is in the background.
void take_terminal_again()
{
    if (!screen_taken || !stopped_away || in_background(screen_descriptor))
        return;
    // Setting the scrolling region moves the cursor home: saved and restored around it,
    // the cursor stays where the shell left it, and the console asks for it there.
    write_text("\x1b" "7");
    write_text(take_sequence);
    write_text("\x1b" "8");
    if (modes_found)
        set_modes(screen_descriptor, run_modes, TCSANOW);
    stopped_away = 0;
    resumed = 1;
}

// Ends the run by the signal, as its default would, the terminal put back first.
void end_by_signal(int number)
{
    put_terminal_back();
    set_disposition(number, SIG_DFL);
    // Inside the handler the signal is blocked: it ends the program once the handler returns.
    raise(number);
}

// Stops the run as Ctrl-Z's default would, the terminal put back first.
void stop_now()
{
    put_terminal_back();
    if (screen_taken)
        stopped_away = 1;
    set_disposition(SIGTSTP, SIG_DFL);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    // Continued: SIGCONT's handler has taken the terminal again by now.
    set_disposition(SIGTSTP, on_stop_signal, SA_RESTART);
}

// What signals that came during a write of the screen asked for, once it is over.
void act_on_deferred_signals()
{
    if (deferred_end)
        end_by_signal(deferred_end);
    if (deferred_stop) {
        deferred_stop = 0;
        stop_now();
    }
    if (deferred_continue) {
        deferred_continue = 0;
        take_terminal_again();
    }
}

// The handler of the terminating signals.
void on_terminating_signal(int number)
{
    int saved_errno = errno;
    if (writing)
        deferred_end = number;
    else
        end_by_signal(number);
    errno = saved_errno;
}

// The handler of SIGTSTP.
void on_stop_signal(int)
{
    int saved_errno = errno;
    if (writing)
        deferred_stop = 1;
    else
        stop_now();
    errno = saved_errno;
}

// The handler of SIGCONT.
void on_continue_signal(int)
{
    int saved_errno = errno;
    continued = 1;
    if (writing)
        deferred_continue = 1;
    else
        take_terminal_again();
    errno = saved_errno;
}

// A signal's place among the handled ones.
std::size_t handled_index(int number)
{
    std::size_t i = 0;
    while (i + 1 < handled_count && handled_signals[i] != number)
        ++i;
    return i;
}

// Catches the terminating signals, Ctrl-Z and SIGCONT once the terminal is taken.
bool catch_terminal_signals()
{
    // A run that never takes a terminal (cron) keeps the kernel's defaults; one found
    // ignored (nohup) stays so, one found caught keeps its handler (a sanitizer's).
    static bool caught = false;
    if (caught)
        return true;
    caught = true;
    for (std::size_t i = 0; i < handled_count; ++i) {
        int number = handled_signals[i];
        if (number == SIGINT || number == SIGQUIT || number == SIGPIPE || number == SIGXFSZ || number == SIGTTOU)
            continue;
        struct sigaction found {};
        if (sigaction(number, nullptr, &found) != 0)
            return false;
        if (found.sa_handler != SIG_DFL)
            continue;
        void (*handler)(int) = number == SIGTSTP   ? on_stop_signal
                               : number == SIGCONT ? on_continue_signal
                                                   : on_terminating_signal;
        changed_from_default[i] = true;
        if (!set_disposition(number, handler, handler == on_terminating_signal ? 0 : SA_RESTART))
            return false;
    }
    return true;
}

// Whether TERM names a terminal that can be drawn on: set, not empty, not dumb.
bool term_can_draw()
{
    Text name;
    return host_environment_value("TERM", name) && !name.empty() && name != "dumb";
}

}  // namespace

void set_modes(int descriptor, const termios& modes, int when)
{
    while (tcsetattr(descriptor, when, &modes) != 0 && errno == EINTR) {
    }
}

void write_all(int descriptor, const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t n = ::write(descriptor, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

int open_retrying(const char* path, int flags, mode_t mode)
{
    int descriptor;
    do
        descriptor = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool start_process_hygiene()
{
    // One poll tells which of the three are closed (POLLNVAL); asked with no events, it
    // never waits.
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    bool polled = poll(standard, 3, 0) >= 0;
    // Opened in order, each takes the lowest free number: the closed one. No channel, no
    // terminal and no report can then land on a standard handle.
    for (int handle = 0; handle < 3; ++handle) {
        bool closed = polled ? (standard[handle].revents & POLLNVAL) != 0
                             : fcntl(handle, F_GETFD) < 0 && errno == EBADF;
        if (!closed)
            continue;
        int descriptor;
        do
            descriptor = ::open("/dev/null", O_RDWR | O_NOCTTY);
        while (descriptor < 0 && errno == EINTR);
        if (descriptor != handle)
            return false;
    }
    // Left ignored by a parent, SIGCHLD makes every wait fail; ignored, SIGXFSZ turns a
    // file-size limit into a full disk instead of killing the run.
    return set_disposition(SIGCHLD, SIG_DFL) && ignore_for_run(SIGXFSZ);
}

bool ignore_for_run(int number)
{
    struct sigaction action {}, found {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(number, &action, &found) != 0)
        return false;
    if (found.sa_handler != SIG_IGN)
        changed_from_default[handled_index(number)] = true;
    return true;
}

void restore_found_dispositions()
{
    struct sigaction found {};
    found.sa_handler = SIG_DFL;
    sigemptyset(&found.sa_mask);
    for (std::size_t i = 0; i < handled_count; ++i)
        if (changed_from_default[i])
            sigaction(handled_signals[i], &found, nullptr);
}

bool take_over_signals()
{
    return ignore_for_run(SIGINT) && ignore_for_run(SIGQUIT) && ignore_for_run(SIGPIPE);
}

bool host_start_interpreter()
{
    return start_process_hygiene();
}

bool host_open_screen(bool full)
{
    int descriptor = full ? 1 : open_retrying("/dev/tty", O_WRONLY);
    if (descriptor < 0)
        return false;
    // A run in the background writes plain lines even where the terminal stops its
    // writers (tostop), and leaves the terminal's modes and screen alone.
    bool background = in_background(descriptor);
    if (background && full)
        ignore_for_run(SIGTTOU);
    if (background || !term_can_draw()) {
        if (!full)
            ::close(descriptor);
        return false;
    }
    screen_descriptor = descriptor;
    if (full) {
        answer_descriptor = open_retrying("/dev/tty", O_RDONLY | O_NONBLOCK);
        if (answer_descriptor < 0 && isatty(0))
            answer_descriptor = 0;
    }
    return true;
}

void host_screen_size(int& columns, int& rows)
{
    winsize size {};
    if (ioctl(screen_descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

bool host_locale_is_utf8()
{
    // The first of the three that is set and not empty names the character set.
    Text name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (host_environment_value(variable, name) && !name.empty())
            break;
    Text lowered = lower_case(name);
    return lowered.find("utf-8") != Text::npos || lowered.find("utf8") != Text::npos;
}

void host_screen_write(const std::string& bytes)
{
    writing = 1;
    const char* next = bytes.data();
    std::size_t count = bytes.size();
    // A terminating signal abandons the rest: the terminal is put back at once.
    while (count > 0 && !deferred_end) {
        ssize_t n = ::write(screen_descriptor, next, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    writing = 0;
    act_on_deferred_signals();
}

void host_screen_take_over(const char* take, const char* restore)
{
    if (!modes_found && tcgetattr(screen_descriptor, &found_modes) == 0)
        modes_found = true;
    // Keys typed during the run wait unechoed, as type-ahead, instead of landing in the
    // middle of the report.
    run_modes = found_modes;
    run_modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
    run_modes.c_cc[VMIN] = 1;
    run_modes.c_cc[VTIME] = 0;
    take_sequence = take;
    restore_sequence = restore;
    catch_terminal_signals();
    screen_taken = 1;
    // From the background the terminal stays as found: a change of its modes there would
    // stop the run (SIGTTOU) until the shell's fg.
    if (in_background(screen_descriptor))
        return;
    stopped_away = 0;
    if (modes_found)
        set_modes(screen_descriptor, run_modes, TCSADRAIN);
}

void host_screen_give_back()
{
    bool away = stopped_away;
    screen_taken = 0;
    stopped_away = 0;
    if (modes_found && !away)
        set_modes(screen_descriptor, found_modes, TCSADRAIN);
}

bool host_screen_resumed()
{
    bool was = resumed;
    resumed = 0;
    return was;
}

bool host_screen_taken_up_again()
{
    return resumed;
}

bool host_screen_continued_in_background()
{
    if (!continued)
        return false;
    continued = 0;
    return in_background(screen_descriptor);
}

void host_screen_let_go()
{
    screen_taken = 0;
    stopped_away = 0;
    // Its plain lines reach the terminal from the background as a run started there does,
    // never stopped where the terminal stops its background writers (tostop).
    ignore_for_run(SIGTTOU);
}

CursorAnswer host_screen_query_cursor(int& row, int& column)
{
    // From the background a query would stop the run (SIGTTOU) until the shell's fg.
    if (answer_descriptor < 0 || in_background(screen_descriptor))
        return CursorAnswer::none;
    termios before {};
    bool have_modes = tcgetattr(answer_descriptor, &before) == 0;
    if (have_modes) {
        termios query = before;
        query.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
        query.c_cc[VMIN] = 0;
        query.c_cc[VTIME] = 0;
        set_modes(answer_descriptor, query, TCSANOW);
    }
    // Keys typed ahead (a line or part of one) are readable now, out of canonical mode. The
    // answer would come after them; where they cannot be put back, the terminal is not asked.
    CursorAnswer answer = CursorAnswer::input_pending;
    if (!poll_for_input(answer_descriptor, 0) || input_can_be_given_back(answer_descriptor)) {
        write_all(screen_descriptor, "\x1b[6n", 4);
        std::string passed;
        answer = read_cursor_answer(answer_descriptor, row, column, passed) ? CursorAnswer::answered : CursorAnswer::none;
        give_back_input(answer_descriptor, passed);
    }
    if (have_modes)
        set_modes(answer_descriptor, before, TCSANOW);
    return answer;
}
