/* chanplay-demo's file names: bytes to code points, and why one did not start. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "demo.h"

/*
 * UTF-8 where it is well formed (no overlong forms, no surrogates, nothing
 * past U+10FFFF), and every other byte 0x80 to 0xFF as U+DC80 to U+DCFF, as
 * the library reads them back.
 */
size_t decode_path(const char *bytes, wchar_t *wide, size_t room) {
    const unsigned char *p = (const unsigned char *)bytes;
    size_t n = 0;
    while (*p) {
        unsigned long c = *p;
        int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        int i, ok = c < 0x80 || (c >= 0xc2 && c <= 0xf4);
        c &= more == 3 ? 0x07 : more == 2 ? 0x0f : more == 1 ? 0x1f : 0x7f;
        for (i = 1; ok && i <= more; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                ok = 0;
            else
                c = (c << 6) | (p[i] & 0x3f);
        }
        if (ok && more)
            ok = !(more == 2 && c < 0x800) && !(more == 3 && (c < 0x10000 || c > 0x10ffff)) &&
                 !(c >= 0xd800 && c <= 0xdfff);
        if (n + 1 >= room) return (size_t)-1;
        if (ok) {
            wide[n++] = (wchar_t)c;
            p += 1 + more;
        } else {
            wide[n++] = (wchar_t)(0xdc00 + *p);
            ++p;
        }
    }
    wide[n] = L'\0';
    return n;
}

const char *failure_reason(const char *path) {
    struct stat info;
    int fd;
    if (stat(path, &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "missing";
        return errno == EACCES ? "unreadable" : strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "unreadable";
    close(fd);
    return "could not be played";
}
