/* A failing medium under the command line, for its end-to-end tests: loaded
 * with LD_PRELOAD, it makes reads of one file fail or come up short.
 *
 *   STELVORAN_FAULT_FILE    the file whose reads are changed (matched by
 *                           device and inode, so any path to it counts)
 *   STELVORAN_FAULT_BAD     sectors that fail with EIO: "first:count,..."
 *   STELVORAN_FAULT_SHRINK  "bytes:reads": after that many reads of the
 *                           file, it reads as `bytes` long (truncated)
 *   STELVORAN_FAULT_SIGNAL  "sector:n": SIGINT is raised once, at the n-th
 *                           read that covers that sector
 *
 * Reads of every other file pass through untouched. */
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_BAD 16

namespace {

int g_ready;
dev_t g_dev;
ino_t g_ino;
int g_bad_count;
uint64_t g_bad_from[MAX_BAD], g_bad_to[MAX_BAD]; /* bytes */
uint64_t g_shrink_bytes = UINT64_MAX, g_shrink_after = UINT64_MAX;
uint64_t g_signal_sector = UINT64_MAX, g_signal_occurrence = 0, g_signal_seen;
uint64_t g_reads;

void setup(void)
{
    if (g_ready)
        return;
    g_ready = -1;
    const char* file = getenv("STELVORAN_FAULT_FILE");
    struct stat info;
    if (!file || stat(file, &info) != 0)
        return;
    g_dev = info.st_dev;
    g_ino = info.st_ino;
    const char* bad = getenv("STELVORAN_FAULT_BAD");
    while (bad && *bad && g_bad_count < MAX_BAD) {
        unsigned long long first = 0, count = 0;
        if (sscanf(bad, "%llu:%llu", &first, &count) != 2)
            break;
        g_bad_from[g_bad_count] = (uint64_t)first * 512;
        g_bad_to[g_bad_count] = (uint64_t)(first + count) * 512;
        ++g_bad_count;
        bad = strchr(bad, ',');
        if (bad)
            ++bad;
    }
    const char* shrink = getenv("STELVORAN_FAULT_SHRINK");
    unsigned long long bytes = 0, after = 0;
    if (shrink && sscanf(shrink, "%llu:%llu", &bytes, &after) == 2) {
        g_shrink_bytes = bytes;
        g_shrink_after = after;
    }
    const char* signal_at = getenv("STELVORAN_FAULT_SIGNAL");
    unsigned long long sector = 0, occurrence = 0;
    if (signal_at && sscanf(signal_at, "%llu:%llu", &sector, &occurrence) == 2) {
        g_signal_sector = sector;
        g_signal_occurrence = occurrence;
    }
    g_ready = 1;
}

int is_target(int fd)
{
    struct stat info;
    setup();
    return g_ready == 1 && fstat(fd, &info) == 0 && info.st_dev == g_dev && info.st_ino == g_ino;
}

/* How many of `count` bytes at `offset` may be read; sets *error when the
 * read fails after them. */
size_t allowed(uint64_t offset, size_t count, int* error)
{
    uint64_t read_number = __atomic_fetch_add(&g_reads, 1, __ATOMIC_SEQ_CST);
    *error = 0;
    const uint64_t signal_byte = g_signal_sector * 512;
    if (g_signal_sector != UINT64_MAX && offset <= signal_byte && signal_byte < offset + count
        && __atomic_add_fetch(&g_signal_seen, 1, __ATOMIC_SEQ_CST) == g_signal_occurrence)
        raise(SIGINT);
    if (read_number >= g_shrink_after) {
        if (offset >= g_shrink_bytes)
            return 0;
        if (count > g_shrink_bytes - offset)
            count = (size_t)(g_shrink_bytes - offset);
    }
    for (int i = 0; i < g_bad_count; ++i) {
        if (offset >= g_bad_to[i] || offset + count <= g_bad_from[i])
            continue;
        *error = EIO;
        count = offset >= g_bad_from[i] ? 0 : (size_t)(g_bad_from[i] - offset);
    }
    return count;
}

/* A read that `allowed` lets through no byte of ends here: -1 with errno
 * set, or 0 at the end of the file; true then, with *result its answer. */
int refuse(size_t allow, int error, ssize_t* result)
{
    if (allow != 0)
        return 0;
    if (error) {
        errno = error;
        *result = -1;
    } else {
        *result = 0;
    }
    return 1;
}

typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*read_fn)(int, void*, size_t);

}


ssize_t faulty_pread(const char* name, int fd, void* buffer, size_t count, off_t offset)
{
    pread_fn real = (pread_fn)dlsym(RTLD_NEXT, name);
    if (!is_target(fd) || offset < 0)
        return real(fd, buffer, count, offset);
    int error = 0;
    size_t allow = allowed((uint64_t)offset, count, &error);
    ssize_t refused = 0;
    if (refuse(allow, error, &refused))
        return refused;
    return real(fd, buffer, allow, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    return faulty_pread("pread", fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset)
{
    return faulty_pread("pread64", fd, buffer, count, offset);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    read_fn real = (read_fn)dlsym(RTLD_NEXT, "read");
    if (!is_target(fd))
        return real(fd, buffer, count);
    off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0)
        return real(fd, buffer, count);
    int error = 0;
    size_t allow = allowed((uint64_t)offset, count, &error);
    ssize_t refused = 0;
    if (refuse(allow, error, &refused))
        return refused;
    return real(fd, buffer, allow);
}

/* The save copies files with sendfile: the same faults apply to it. */
extern "C" ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count)
{
    typedef ssize_t (*sendfile_fn)(int, int, off_t*, size_t);
    sendfile_fn real = (sendfile_fn)dlsym(RTLD_NEXT, "sendfile");
    if (!offset || *offset < 0 || !is_target(in_fd))
        return real(out_fd, in_fd, offset, count);
    int error = 0;
    size_t allow = allowed((uint64_t)*offset, count, &error);
    ssize_t refused = 0;
    if (refuse(allow, error, &refused))
        return refused;
    return real(out_fd, in_fd, offset, allow);
}

extern "C" ssize_t sendfile64(int out_fd, int in_fd, off_t* offset, size_t count)
{
    return sendfile(out_fd, in_fd, offset, count);
}
