// The benchmark's clock: archive jobs run in turn, each timed as a whole process tree with
// nothing between the clock and the program but vfork, execve and the wait.
//
//   time_pairs ROUNDS LOG ARCHIVE [--dirt PATH MIB] [--samples FILE] SIDE [-- SIDE]...
//   SIDE:  [--dirty] NAME FOLDER PROGRAM [ARG...]
//
// Before every run, untimed: FOLDER's ARCHIVE, ACTIVITY.LOG* and report.txt are removed,
// and so is the dirt (PATH); LOG is copied to FOLDER/ACTIVITY.LOG, the copy and the folder
// are pushed to the disk and the folder's file system is flushed (syncfs), so that no run
// pays for the one before it. For a side marked --dirty, MIB MiB of unrelated data are then
// written to PATH and left dirty in the page cache (not flushed): a file system that holds
// other work. A run starts in FOLDER with this program's environment, standard input
// /dev/null and standard output FOLDER/report.txt; it must end with status 0 and leave the
// archive and a new ACTIVITY.LOG, or the benchmark stops. With LOG "-" a run is only timed:
// nothing is prepared or checked but its status (the start of a program, for one).
//
// After a warm-up run of each side, ROUNDS rounds follow, each side once in a round, the
// first side of round r being side r modulo the number of sides, so that no side always
// follows the same one. Prints, in microseconds:
//   side NAME MEDIAN P10 P90
// for each side, and for each ordered pair of sides the ratio of the first's median to the
// second's with its 90% interval, by a bootstrap over the rounds (the pairs kept together):
//   ratio NAME NAME RATIO LOW HIGH
// --samples FILE writes every run's time, one line a round, the sides in the given order.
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
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Side {
    std::string name;
    std::string folder;
    bool dirty = false;
    std::vector<char*> argv;  // null-terminated
    std::vector<double> times;
};

struct Dirt {
    std::string path;  // empty: no dirt
    long mib = 0;
};

std::string log_bytes;
std::string archive_name;
Dirt dirt;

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

int open_for_push(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail("cannot open " + path);
    return descriptor;
}

// Pushes a file or folder to the disk, and with whole_system its whole file system.
void push(const std::string& path, bool whole_system)
{
    int descriptor = open_for_push(path);
    if (fsync(descriptor) != 0 || (whole_system && syncfs(descriptor) != 0))
        fail("cannot push " + path + " to the disk");
    close(descriptor);
}

// MIB MiB of data that has nothing to do with the job, written and left unflushed.
void write_dirt()
{
    static std::vector<char> block;
    if (block.empty()) {
        block.resize(1 << 20);
        std::mt19937 bytes(18);
        for (char& byte : block)
            byte = static_cast<char>(bytes());
    }
    int descriptor = open(dirt.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        fail("cannot write " + dirt.path);
    for (long mib = 0; mib < dirt.mib; ++mib)
        if (write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            fail("cannot write " + dirt.path);
    close(descriptor);
}

// The board as the night left it: the log written and on the disk, no archive yet.
void prepare(const Side& side)
{
    if (archive_name.empty())
        return;
    for (const char* name : {"ACTIVITY.LOG", "ACTIVITY.LOG.1", "report.txt"})
        remove_if_there(side.folder + "/" + name);
    remove_if_there(side.folder + "/" + archive_name);
    // Unlinked, the dirt's pages are dropped without being written.
    if (!dirt.path.empty())
        remove_if_there(dirt.path);
    std::string log = side.folder + "/ACTIVITY.LOG";
    int descriptor = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0 || write(descriptor, log_bytes.data(), log_bytes.size()) != static_cast<ssize_t>(log_bytes.size()))
        fail("cannot write " + log);
    close(descriptor);
    push(log, false);
    push(side.folder, true);
    if (side.dirty)
        write_dirt();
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
        fail(side.name + " (" + side.argv[0] + ") did not end with status 0");
    if (archive_name.empty())
        return end - start;
    struct stat entry {};
    if (stat(archive_name.c_str(), &entry) != 0 || entry.st_size == 0 || stat("ACTIVITY.LOG", &entry) != 0)
        fail(side.name + " (" + side.argv[0] + ") did not archive the log");
    return end - start;
}

// The q-quantile of sorted times, between the two nearest ranks.
double quantile(const std::vector<double>& sorted, double q)
{
    double rank = q * static_cast<double>(sorted.size() - 1);
    std::size_t below = static_cast<std::size_t>(rank);
    if (below + 1 >= sorted.size())
        return sorted.back();
    return sorted[below] + (rank - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return quantile(times, 0.5);
}

// The ratio of the medians of two sides and its 90% interval: rounds drawn again with
// replacement, each draw taking both sides' times of a round.
void print_ratio(const Side& first, const Side& second)
{
    std::size_t rounds = first.times.size();
    std::mt19937_64 draw(2027);
    std::uniform_int_distribution<std::size_t> round(0, rounds - 1);
    std::vector<double> ratios, a(rounds), b(rounds);
    for (int sample = 0; sample < 2000; ++sample) {
        for (std::size_t i = 0; i < rounds; ++i) {
            std::size_t r = round(draw);
            a[i] = first.times[r];
            b[i] = second.times[r];
        }
        ratios.push_back(median(a) / median(b));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio %s %s %.4f %.4f %.4f\n", first.name.c_str(), second.name.c_str(),
                median(first.times) / median(second.times), quantile(ratios, 0.05), quantile(ratios, 0.95));
}

void print_figures(const std::vector<Side>& sides)
{
    for (const Side& side : sides) {
        std::vector<double> sorted = side.times;
        std::sort(sorted.begin(), sorted.end());
        std::printf("side %s %.1f %.1f %.1f\n", side.name.c_str(), quantile(sorted, 0.5), quantile(sorted, 0.1),
                    quantile(sorted, 0.9));
    }
    for (const Side& first : sides)
        for (const Side& second : sides)
            if (&first != &second)
                print_ratio(first, second);
}

void write_samples(const char* path, const std::vector<Side>& sides)
{
    FILE* file = std::fopen(path, "w");
    if (!file)
        fail(std::string("cannot write ") + path);
    for (std::size_t i = 0; i < sides.size(); ++i)
        std::fprintf(file, "%s%s", i ? " " : "", sides[i].name.c_str());
    std::fprintf(file, "\n");
    for (std::size_t r = 0; r < sides[0].times.size(); ++r)
        for (std::size_t i = 0; i < sides.size(); ++i)
            std::fprintf(file, "%.1f%s", sides[i].times[r], i + 1 < sides.size() ? " " : "\n");
    std::fclose(file);
}

// [--dirty] NAME FOLDER PROGRAM [ARG...], up to "--" or the end.
Side side_from(char** words, int count, int& used)
{
    Side side;
    used = 0;
    if (count > 0 && std::strcmp(words[0], "--dirty") == 0) {
        side.dirty = true;
        used = 1;
    }
    if (count - used < 3)
        fail("a side needs a name, a folder and a program");
    side.name = words[used++];
    side.folder = words[used++];
    while (used < count && std::strcmp(words[used], "--") != 0)
        side.argv.push_back(words[used++]);
    side.argv.push_back(nullptr);
    return side;
}

void time_rounds(int rounds, std::vector<Side>& sides)
{
    for (Side& side : sides) {
        prepare(side);
        run_once(side);
    }
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < sides.size(); ++i) {
            Side& side = sides[(static_cast<std::size_t>(r) + i) % sides.size()];
            prepare(side);
            side.times.push_back(run_once(side));
        }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7)
        fail("usage: time_pairs ROUNDS LOG ARCHIVE [--dirt PATH MIB] [--samples FILE] SIDE [-- SIDE]...");
    errno = 0;
    int rounds = std::atoi(argv[1]);
    if (std::strcmp(argv[2], "-") != 0) {
        log_bytes = read_whole(argv[2]);
        archive_name = argv[3];
    }
    const char* samples = nullptr;
    int next = 4;
    for (;;) {
        if (next + 2 < argc && std::strcmp(argv[next], "--dirt") == 0) {
            dirt.path = argv[next + 1];
            dirt.mib = std::atol(argv[next + 2]);
            next += 3;
        } else if (next + 1 < argc && std::strcmp(argv[next], "--samples") == 0) {
            samples = argv[next + 1];
            next += 2;
        } else {
            break;
        }
    }
    std::vector<Side> sides;
    while (next < argc) {
        int used = 0;
        sides.push_back(side_from(argv + next, argc - next, used));
        if (sides.back().dirty && dirt.path.empty())
            fail("a dirty side needs --dirt");
        next += used + 1;
    }
    if (rounds < 1 || sides.empty())
        fail("at least one round and one side are needed");
    time_rounds(rounds, sides);
    print_figures(sides);
    if (samples)
        write_samples(samples, sides);
    return 0;
}
