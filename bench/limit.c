/* The limit of the archive job: only the system calls that the job itself needs, no
 * screen, no checks, no lock. It is what any archiver of the log must at least do.
 *
 *   limit FIRST BEFORE_DELETION AFTER ARCHIVE LOG RECORD TAR
 *
 * 1. appends RECORD to LOG and makes the flushes FIRST;
 * 2. runs TAR -rf ARCHIVE LOG directly (vfork, execve, wait); a failure ends with status 1;
 * 3. makes the flushes BEFORE_DELETION and unlinks LOG;
 * 4. creates LOG anew with RECORD and makes the flushes AFTER.
 *
 * A list of flushes is "-" (none) or names parted by commas, made in their order:
 *   log       fsync of the log (the old one in 1 and 3, the new one in 4)
 *   folder    fsync of the current folder, which holds the log
 *   archives  fsync of every file of the current folder named ARCHIVE or ARCHIVE.*
 *   syncfs    syncfs of the current folder's file system
 *   sync      sync of every file system
 * and data-log, data-folder, data-archives: the same with fdatasync. LOG is a name in the
 * current folder. The program never closes what it opens: the end of the process does. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int folder = -1;
static int folder_listed;

/* The end of a run that could not do the job, with its status. */
static void fail(const char* what, int status)
{
    (void)!write(2, "limit: ", 7);
    (void)!write(2, what, strlen(what));
    (void)!write(2, "\n", 1);
    _exit(status);
}

static int current_folder(void)
{
    if (folder < 0 && (folder = open(".", O_RDONLY | O_DIRECTORY)) < 0)
        fail("cannot open the current folder", 2);
    return folder;
}

static void flush_descriptor(int descriptor, int data_only)
{
    if ((data_only ? fdatasync(descriptor) : fsync(descriptor)) != 0)
        fail("a flush failed", 2);
}

/* The names of the folder from its kernel listing, with no buffer of the C library's. */
struct listed_name {
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

/* fsync (or fdatasync) of ARCHIVE and of every ARCHIVE.* in the current folder. */
static void flush_archives(const char* archive, int data_only)
{
    int directory = current_folder();
    size_t stem = strlen(archive);
    char buffer[32768];
    long n;
    if (folder_listed++ && lseek(directory, 0, SEEK_SET) != 0)
        fail("cannot list the current folder again", 2);
    while ((n = syscall(SYS_getdents64, directory, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < n;) {
            struct listed_name* entry = (struct listed_name*)(buffer + at);
            at += entry->length;
            if (strncmp(entry->name, archive, stem) != 0 || (entry->name[stem] && entry->name[stem] != '.'))
                continue;
            int descriptor = openat(directory, entry->name, O_RDONLY | O_NOFOLLOW);
            if (descriptor < 0)
                fail("cannot open an archive file", 2);
            flush_descriptor(descriptor, data_only);
        }
    }
    if (n < 0)
        fail("cannot list the current folder", 2);
}

/* The flushes of a list, LOG_DESCRIPTOR being the log of that moment. */
static void make_flushes(const char* list, int log_descriptor, const char* archive)
{
    char names[256];
    if (strcmp(list, "-") == 0)
        return;
    if (strlen(list) >= sizeof names)
        fail("the list of flushes is too long", 2);
    strcpy(names, list);
    for (char* name = strtok(names, ","); name; name = strtok(NULL, ",")) {
        int data_only = strncmp(name, "data-", 5) == 0;
        if (data_only)
            name += 5;
        if (strcmp(name, "log") == 0)
            flush_descriptor(log_descriptor, data_only);
        else if (strcmp(name, "folder") == 0)
            flush_descriptor(current_folder(), data_only);
        else if (strcmp(name, "archives") == 0)
            flush_archives(archive, data_only);
        else if (strcmp(name, "syncfs") == 0 && !data_only) {
            if (syncfs(current_folder()) != 0)
                fail("syncfs failed", 2);
        } else if (strcmp(name, "sync") == 0 && !data_only)
            sync();
        else
            fail("an unknown flush", 2);
    }
}

/* Appends the record to the log, created when missing, and gives its descriptor. */
static int write_record(const char* log, const char* record)
{
    size_t size = strlen(record);
    int descriptor = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (descriptor < 0 || write(descriptor, record, size) != (ssize_t)size)
        fail("cannot write the record", 2);
    return descriptor;
}

/* The archive program, started directly and waited for: true when it ended with status 0. */
static int run_archiver(char* tar, char* archive, char* log)
{
    char* arguments[] = {tar, "-rf", archive, log, NULL};
    int status = 0;
    pid_t child = vfork();
    if (child == 0) {
        execve(tar, arguments, environ);
        _exit(127);
    }
    if (child < 0 || waitpid(child, &status, 0) != child)
        fail("cannot run the archive program", 2);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char** argv)
{
    if (argc != 8)
        fail("usage: limit FIRST BEFORE_DELETION AFTER ARCHIVE LOG RECORD TAR", 2);
    char *archive = argv[4], *log = argv[5], *record = argv[6];
    int old_log = write_record(log, record);
    make_flushes(argv[1], old_log, archive);
    if (!run_archiver(argv[7], archive, log))
        fail("the archive program failed, the log is kept", 1);
    make_flushes(argv[2], old_log, archive);
    if (unlink(log) != 0)
        fail("cannot delete the log", 2);
    /* A writer that made the log again in between keeps its file: the record goes after. */
    int new_log = write_record(log, record);
    make_flushes(argv[3], new_log, archive);
    return 0;
}
