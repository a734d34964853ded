// A read fault for cad2gdl, preloaded (LD_PRELOAD): read() of the file whose name
// ends in TARVEL_READ_FAULT_FILE fails with EIO from the byte TARVEL_READ_FAULT_AT
// on, as on a failing disk or a network share that went away.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*ReadFunction)(int, void*, size_t);
static ReadFunction next_read;

__attribute__((constructor)) static void FindRead(void) { next_read = (ReadFunction)dlsym(RTLD_NEXT, "read"); }

static int IsFaultyFile(int fd, const char* name)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    const size_t size = strlen(name);
    if (length < 0 || (size_t)length < size)
        return 0;
    path[length] = '\0';
    return strcmp(path + length - size, name) == 0;
}

ssize_t read(int fd, void* buffer, size_t count)
{
    const char* name = getenv("TARVEL_READ_FAULT_FILE");
    const char* at = getenv("TARVEL_READ_FAULT_AT");
    if (name != NULL && at != NULL && IsFaultyFile(fd, name)) {
        const off_t limit = (off_t)atoll(at);
        const off_t position = lseek(fd, 0, SEEK_CUR);
        if (position >= limit) {
            errno = EIO;
            return -1;
        }
        if ((off_t)count > limit - position)
            count = (size_t)(limit - position);
    }
    return next_read(fd, buffer, count);
}
