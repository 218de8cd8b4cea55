// The benchmark's clock: two archive jobs run in turn, each timed as a whole process with
// nothing between the clock and the program but vfork, execve and the wait.
//
//   time_pairs PAIRS LOG ARCHIVE FOLDER PROGRAM [ARG...] -- FOLDER PROGRAM [ARG...]
//   time_pairs --flush RUNS LOG ARCHIVE FOLDER PROGRAM [ARG...]
//
// Before every run, untimed: FOLDER's ARCHIVE and ACTIVITY.LOG* are removed, LOG is copied
// to FOLDER/ACTIVITY.LOG, and the copy and the folder are pushed to the disk, so that no
// run pays for the one before it. A run starts in FOLDER with this program's environment,
// standard input /dev/null and standard output FOLDER/report.txt; it must end with status 0
// and leave the archive and a new ACTIVITY.LOG, or the benchmark stops. After a warm-up run
// of each, PAIRS pairs follow, the first side first in even pairs and second in odd ones.
// Prints, in microseconds: "MEDIAN MINIMUM" for each side, on one line.
//
// --flush times what a file-system flush after the archive program costs: in RUNS runs
// the program (the archive program) runs untimed, then FOLDER's file system is flushed
// (syncfs) and timed. The current directory and the log are both in FOLDER: a run flushes
// that one file system once.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Side {
    std::string folder;
    std::vector<char*> argv;  // null-terminated
    std::vector<double> times;
};

std::string log_bytes;
std::string archive_name;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "time_pairs: %s%s%s\n", what.c_str(), errno ? ": " : "", errno ? std::strerror(errno) : "");
    std::exit(1);
}

std::string read_whole(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail(std::string("cannot read ") + path);
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(descriptor, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(descriptor);
    return bytes;
}

void remove_if_there(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        fail("cannot remove " + path);
    errno = 0;
}

void sync_path(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || fsync(descriptor) != 0)
        fail("cannot push " + path + " to the disk");
    close(descriptor);
}

// The board as the night left it: the log written and on the disk, no archive yet.
void prepare(const Side& side)
{
    for (const char* name : {"ACTIVITY.LOG", "ACTIVITY.LOG.1", "report.txt"})
        remove_if_there(side.folder + "/" + name);
    remove_if_there(side.folder + "/" + archive_name);
    std::string log = side.folder + "/ACTIVITY.LOG";
    int descriptor = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0 || write(descriptor, log_bytes.data(), log_bytes.size()) != static_cast<ssize_t>(log_bytes.size()))
        fail("cannot write " + log);
    close(descriptor);
    sync_path(log);
    sync_path(side.folder);
}

double now_in_microseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// One run of the side; its wall time in microseconds, from before vfork to after the wait.
double run_once(const Side& side)
{
    if (chdir(side.folder.c_str()) != 0)
        fail("cannot enter " + side.folder);
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int output = open("report.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (input < 0 || output < 0)
        fail("cannot open the standard handles");
    double start = now_in_microseconds();
    pid_t child = vfork();
    if (child == 0) {
        dup2(input, 0);
        dup2(output, 1);
        execve(side.argv[0], side.argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    double end = now_in_microseconds();
    close(input);
    close(output);
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(side.argv[0] + std::string(" did not end with status 0"));
    struct stat entry {};
    if (stat(archive_name.c_str(), &entry) != 0 || entry.st_size == 0 || stat("ACTIVITY.LOG", &entry) != 0)
        fail(side.argv[0] + std::string(" did not archive the log"));
    return end - start;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void print_figures(const std::vector<Side*>& sides)
{
    for (std::size_t i = 0; i < sides.size(); ++i)
        std::printf("%s%.1f %.1f", i ? " " : "", median(sides[i]->times),
                    *std::min_element(sides[i]->times.begin(), sides[i]->times.end()));
    std::printf("\n");
}

// FOLDER PROGRAM [ARG...], up to "--" or the end.
Side side_from(char** words, int count, int& used)
{
    Side side;
    if (count < 2)
        fail("a side needs a folder and a program");
    side.folder = words[0];
    used = 1;
    while (used < count && std::strcmp(words[used], "--") != 0)
        side.argv.push_back(words[used++]);
    side.argv.push_back(nullptr);
    return side;
}

void time_pairs(int pairs, Side& first, Side& second)
{
    for (Side* side : {&first, &second}) {
        prepare(*side);
        run_once(*side);
    }
    for (int pair = 0; pair < pairs; ++pair) {
        Side* order[2] = {&first, &second};
        if (pair % 2)
            std::swap(order[0], order[1]);
        for (Side* side : order) {
            prepare(*side);
            side->times.push_back(run_once(*side));
        }
    }
    print_figures({&first, &second});
}

void time_flush(int runs, Side& side)
{
    Side flush = side;
    for (int run = 0; run < runs + 1; ++run) {
        prepare(side);
        run_once(side);
        int folder = open(side.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        double start = now_in_microseconds();
        if (folder < 0 || syncfs(folder) != 0)
            fail("cannot flush " + side.folder);
        double end = now_in_microseconds();
        close(folder);
        if (run > 0)
            flush.times.push_back(end - start);
    }
    print_figures({&flush});
}

}  // namespace

int main(int argc, char** argv)
{
    bool flush = argc > 1 && std::strcmp(argv[1], "--flush") == 0;
    int first = flush ? 2 : 1;
    if (argc < first + 5)
        fail("usage: time_pairs [--flush] PAIRS LOG ARCHIVE FOLDER PROGRAM [ARG...] [-- FOLDER PROGRAM [ARG...]]");
    errno = 0;
    int pairs = std::atoi(argv[first]);
    log_bytes = read_whole(argv[first + 1]);
    archive_name = argv[first + 2];
    int used = 0;
    Side one = side_from(argv + first + 3, argc - first - 3, used);
    if (flush) {
        time_flush(pairs, one);
        return 0;
    }
    int rest = first + 3 + used + 1;
    if (rest >= argc)
        fail("two sides are needed, parted by --");
    Side two = side_from(argv + rest, argc - rest, used);
    time_pairs(pairs, one, two);
    return 0;
}
