/*
 * Why a start failed. The library gives nothing but -1, so the demo looks
 * for itself, from what a user can fix most simply to what only GStreamer
 * can tell: a missing file must read "no such file" on a machine without
 * output too.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "demo.h"

static const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

static int file_reason(const char *path, char *reason, size_t room) {
    struct stat info;
    int fd;
    if (stat(path, &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            snprintf(reason, room, "no such file");
        else if (errno == EACCES)
            snprintf(reason, room, "not readable (a folder on its way cannot be searched)");
        else
            snprintf(reason, room, "cannot be looked at (%s)", strerror(errno));
        return 1;
    }
    if (!S_ISREG(info.st_mode)) {
        snprintf(reason, room, "not a regular file (%s)", kind_of(info.st_mode));
        return 1;
    }
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        snprintf(reason, room, "not readable (%s)", strerror(errno));
        return 1;
    }
    close(fd);
    return 0;
}

/* No other part of this process starts sounds: the demo's own are all there is. */
static int all_channels_playing(void) {
    int32_t c;
    for (c = 0; c < CHANPLAY_CHANNELS; ++c)
        if (m_GetState(c) != 1) return 0;
    return 1;
}

/* Files failing one after another share one look, so that a server that
 * does not answer holds up the run once, not once a file. */
static enum output_state output_now(char *server, size_t room) {
    static enum output_state last;
    static char last_server[200];
    static double when = -1.0;
    if (when < 0 || now() - when > 2.0) {
        last = probe_output(last_server, sizeof last_server);
        when = now();
    }
    snprintf(server, room, "%s", last_server);
    return last;
}

enum failure failure_reason(const char *path, char *reason, size_t room) {
    char server[200];
    if (file_reason(path, reason, room)) return FAILED_FILE;
    if (all_channels_playing()) {
        snprintf(reason, room, "all %d channels are playing", CHANPLAY_CHANNELS);
        return FAILED_CHANNELS;
    }
    switch (output_now(server, sizeof server)) {
    case OUTPUT_NONE:
        snprintf(reason, room, "no audio output (no sound server answers, ALSA's default device does not open)");
        return FAILED_NO_OUTPUT;
    case OUTPUT_NO_SINK:
        snprintf(reason, room, "no audio output (the sound server %s has no sink)", server);
        return FAILED_NO_OUTPUT;
    case OUTPUT_UNANSWERED:
        snprintf(reason, room, "the sound server %s does not answer", server);
        return FAILED_UNANSWERED;
    case OUTPUT_FOUND:
        break;
    }
    if (probe_decoder(path, reason, room)) return FAILED_DECODER;
    snprintf(reason, room, "failed to start; no cause found");
    return FAILED_UNKNOWN;
}
