/*
 * chanplay-demo: plays sound files on the library's channels and shows a
 * live bar per channel until every one has ended. Uses nothing but the
 * library's public header.
 */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include "chanplay.h"
#include "tone_wav.h"

#define PROGRAM "chanplay-demo"
/* One file a channel: a ninth would reclaim a channel another row still shows. */
#define MAX_SOUNDS CHANPLAY_CHANNELS
#define MAX_PATH_CHARS 4096
#define BAR_WIDTH 24
/* With --one-by-one, seconds of quiet between one file's end and the next. */
#define PAUSE_BETWEEN 1.0

struct sound {
    const char *path;
    const char *name;   /* shown: the path's last part */
    const char *reason; /* why it did not start */
    double seconds;     /* < 0: unknown */
    int32_t channel;    /* CHANPLAY_FAILED: not started */
    double started;
    double ended; /* < 0: still playing */
};

static volatile sig_atomic_t caught = 0;

static void on_signal(int sig) { caught = sig; }

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void pause_ms(long ms) {
    struct timespec wait;
    wait.tv_sec = 0;
    wait.tv_nsec = ms * 1000 * 1000;
    nanosleep(&wait, NULL);
}

static void usage(FILE *out) {
    fprintf(out,
            "NAME\n"
            "    " PROGRAM " - play sound files on chanplay's channels\n"
            "\n"
            "SYNOPSIS\n"
            "    " PROGRAM " [--volume STEP] [--one-by-one] [--] [FILE...]\n"
            "    " PROGRAM " --help | --version\n"
            "\n"
            "DESCRIPTION\n"
            "    Plays each FILE on its own channel of the chanplay library, up to\n"
            "    eight at once, and shows a line per channel while they play: the\n"
            "    channel, its state, a bar of the position against the duration\n"
            "    where that is known, the volume step and the file's name. Exits\n"
            "    when every file has ended. With no FILE it plays a few tones it\n"
            "    writes to a temporary folder.\n"
            "\n"
            "    File names are taken as bytes, in any locale: bytes that are not\n"
            "    UTF-8 reach the library as the escapes U+DC80 to U+DCFF, which it\n"
            "    turns back into the same bytes.\n"
            "\n"
            "    The position is the time since the channel's start until the library\n"
            "    reports it ended. Durations are known for the generated tones only.\n"
            "    Sound goes to the sound server (PulseAudio or PipeWire) or an ALSA\n"
            "    device; with neither, nothing can be played and the demo says so.\n"
            "\n"
            "OPTIONS\n"
            "    --volume STEP, --volume=STEP\n"
            "        Volume step for every file: 1 to 16 audible (16 full, each\n"
            "        halving 15 dB quieter), 100 or below 1 silent. 0 is refused\n"
            "        (the library starts nothing for it). Default 16.\n"
            "    --one-by-one\n"
            "        Play the files in turn, each a second after the one before\n"
            "        has ended, instead of all at once.\n"
            "    --help, -h\n"
            "        Show this text and exit.\n"
            "    --version\n"
            "        Show the version of the demo and of the library it was built\n"
            "        against, and exit.\n"
            "    --  Take every later argument as a FILE.\n"
            "\n"
            "EXIT STATUS\n"
            "    0 every file started; 1 a file failed to start; 2 a wrong option\n"
            "    or argument; 128 plus the signal's number when interrupted (130\n"
            "    for Ctrl-C), after stopping every channel.\n"
            "\n"
            "EXAMPLES\n"
            "    " PROGRAM "\n"
            "    " PROGRAM " --volume 8 ding.ogg music.mp3\n");
}

static int wrong_usage(const char *what, const char *arg) {
    fprintf(stderr, "%s: %s '%s'\nTry '%s --help' for more information.\n", PROGRAM, what, arg, PROGRAM);
    return 2;
}

/*
 * The argument's bytes as code points: UTF-8 where it is well formed (no
 * overlong forms, no surrogates, nothing past U+10FFFF), and every other
 * byte 0x80 to 0xFF as U+DC80 to U+DCFF, as the library reads them back.
 * Returns the number of wide characters, or (size_t)-1 when they do not fit.
 */
static size_t decode_path(const char *bytes, wchar_t *wide, size_t room) {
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

/* Why a file did not start, as far as the demo can tell by itself. */
static const char *failure_reason(const char *path) {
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

static void start(struct sound *s, int32_t step) {
    static wchar_t wide[MAX_PATH_CHARS];
    s->channel = CHANPLAY_FAILED;
    s->ended = -1.0;
    s->reason = NULL;
    if (decode_path(s->path, wide, MAX_PATH_CHARS) == (size_t)-1) {
        s->reason = "the path is too long";
        return;
    }
    s->channel = m_Play(wide, step, 0);
    s->started = now();
    if (s->channel == CHANPLAY_FAILED) s->reason = failure_reason(s->path);
}

static void bar(char *out, double position, double seconds) {
    int i, filled = 0;
    if (seconds > 0) {
        filled = (int)(BAR_WIDTH * position / seconds + 0.5);
        if (filled > BAR_WIDTH) filled = BAR_WIDTH;
    }
    out[0] = '[';
    for (i = 0; i < BAR_WIDTH; ++i) out[1 + i] = seconds < 0 ? '~' : i < filled ? '#' : '.';
    out[1 + BAR_WIDTH] = ']';
    out[2 + BAR_WIDTH] = '\0';
}

static void show(const struct sound *sounds, int count, int begun, int32_t step, int tty, int redraw) {
    const double t = now();
    const char *clear = tty ? "\033[K" : "";
    char level[16];
    int i;
    if (step == CHANPLAY_STEP_SILENT || step < 1)
        snprintf(level, sizeof level, "silent");
    else
        snprintf(level, sizeof level, "step %d", step > CHANPLAY_STEP_FULL ? CHANPLAY_STEP_FULL : (int)step);
    if (redraw) printf("\033[%dA", count);
    for (i = 0; i < count; ++i) {
        const struct sound *s = &sounds[i];
        char shown[BAR_WIDTH + 3], duration[16];
        double position;
        if (i >= begun) {
            printf("  -  %-8s %s%s\n", "waiting", s->name, clear);
            continue;
        }
        if (s->channel == CHANPLAY_FAILED) {
            printf("  -  %-8s %s: %s%s\n", "failed", s->name, s->reason, clear);
            continue;
        }
        position = (s->ended >= 0 ? s->ended : t) - s->started;
        if (s->seconds >= 0)
            snprintf(duration, sizeof duration, "%5.2f s", s->seconds);
        else
            snprintf(duration, sizeof duration, "   ? s");
        bar(shown, s->ended >= 0 && s->seconds >= 0 ? s->seconds : position, s->seconds);
        printf("  %d  %-8s %s %5.2f / %s  %-7s %s%s\n", (int)s->channel, s->ended >= 0 ? "ended" : "playing",
               shown, position, duration, level, s->name, clear);
    }
    fflush(stdout);
}

/* Stops every channel; a stop refused while a start is in progress is retried. */
static void stop_all(void) {
    while (m_Stop(CHANPLAY_ALL_CHANNELS) == CHANPLAY_BUSY) pause_ms(1);
}

static void summary(const struct sound *sounds, int count, int started) {
    int i, failed = count - started;
    const char *separator = ":";
    printf("%d of %d started", started, count);
    if (failed) {
        printf("; %d failed", failed);
        for (i = 0; i < count; ++i) {
            if (sounds[i].channel != CHANPLAY_FAILED) continue;
            printf("%s %s: %s", separator, sounds[i].name, sounds[i].reason);
            separator = ",";
        }
    }
    if (caught)
        printf("; interrupted");
    else if (started)
        printf(started == 1 ? "; it ended" : "; all ended");
    printf("\n");
}

/*
 * Every start failed on files that are there and readable: when a tone the
 * demo writes itself cannot be started either (silently), nothing takes sound.
 */
static int no_output(const struct sound *sounds, int count, int started, const char *folder) {
    char probe[600];
    wchar_t wide[600];
    int i, failed;
    int32_t channel;
    if (started || count == 0) return 0;
    for (i = 0; i < count; ++i)
        if (strcmp(sounds[i].reason, "could not be played") != 0) return 0;
    snprintf(probe, sizeof probe, "%s/probe.wav", folder);
    if (write_tone_wav(probe, 0.1, 440, 440) != 0 || decode_path(probe, wide, 600) == (size_t)-1) return 0;
    m_Init();
    channel = m_Play(wide, CHANPLAY_STEP_SILENT, 0);
    failed = channel == CHANPLAY_FAILED;
    stop_all();
    m_Dispose();
    unlink(probe);
    return failed;
}

static int parse_step(const char *text, int32_t *step) {
    char *end = NULL;
    long v;
    errno = 0;
    v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < INT32_MIN || v > INT32_MAX)
        return wrong_usage("--volume needs a whole number, not", text);
    if (v == 0) {
        fprintf(stderr, "%s: --volume 0 starts nothing; use %d for silence\n", PROGRAM, CHANPLAY_STEP_SILENT);
        return 2;
    }
    *step = (int32_t)v;
    return 0;
}

static const char *last_part(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

int main(int argc, char **argv) {
    static const struct {
        const char *name;
        double seconds, f0, f1;
    } tones[] = {{"low.wav", 2.0, 220, 220}, {"fifth.wav", 1.6, 330, 330}, {"glide.wav", 1.2, 440, 880},
                 {"high.wav", 0.7, 660, 660}};
    static char paths[4][600];
    struct sound sounds[MAX_SOUNDS];
    char folder[512];
    const char *tmp;
    int32_t step = CHANPLAY_STEP_FULL;
    int count = 0, started = 0, options = 1, i, tty, first = 1, generated = 0, one_by_one = 0, next = 0;
    double shown = 0.0, redraw, quiet_since = 0.0;
    struct sigaction action;

    for (i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options && arg[0] == '-' && arg[1] != '\0') {
            int wrong = 0;
            if (!strcmp(arg, "--")) {
                options = 0;
            } else if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
                usage(stdout);
                return 0;
            } else if (!strcmp(arg, "--version")) {
                printf("%s %d.%d.%d.%d (chanplay %d.%d.%d.%d)\n", PROGRAM, CHANPLAY_VERSION_MAJOR,
                       CHANPLAY_VERSION_MINOR, CHANPLAY_VERSION_PATCH, CHANPLAY_VERSION_TWEAK,
                       CHANPLAY_VERSION_MAJOR, CHANPLAY_VERSION_MINOR, CHANPLAY_VERSION_PATCH,
                       CHANPLAY_VERSION_TWEAK);
                return 0;
            } else if (!strcmp(arg, "--one-by-one")) {
                one_by_one = 1;
            } else if (!strcmp(arg, "--volume")) {
                if (i + 1 >= argc) return wrong_usage("option needs a step:", arg);
                wrong = parse_step(argv[++i], &step);
            } else if (!strncmp(arg, "--volume=", 9)) {
                wrong = parse_step(arg + 9, &step);
            } else {
                return wrong_usage("unknown option", arg);
            }
            if (wrong) return wrong;
        } else if (count < MAX_SOUNDS) {
            struct sound *s = &sounds[count++];
            s->path = arg;
            s->name = last_part(arg);
            s->seconds = -1.0;
        } else {
            fprintf(stderr, "%s: at most %d files\n", PROGRAM, MAX_SOUNDS);
            return 2;
        }
    }

    tmp = getenv("TMPDIR");
    snprintf(folder, sizeof folder, "%s/chanplay-demo-XXXXXX", tmp && *tmp ? tmp : P_tmpdir);
    if (!mkdtemp(folder)) {
        perror(PROGRAM ": temporary folder");
        return 1;
    }
    if (count == 0) {
        for (i = 0; i < 4; ++i) {
            struct sound *s = &sounds[i];
            snprintf(paths[i], sizeof paths[i], "%s/%s", folder, tones[i].name);
            s->path = paths[i];
            s->name = tones[i].name;
            s->seconds = tones[i].seconds;
            if (write_tone_wav(s->path, tones[i].seconds, tones[i].f0, tones[i].f1) != 0) {
                perror(s->path);
                return 1;
            }
        }
        count = 4;
        generated = 1;
    }

    /* The handler only notes the signal; the loop below stops the channels. */
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    m_Init();
    /* Ask often, so an end is seen when it happens; redraw less often. */
    tty = isatty(STDOUT_FILENO);
    redraw = tty ? 0.1 : 0.5;
    while (!caught) {
        int playing = 0, changed = 0;
        for (i = 0; i < next; ++i) {
            struct sound *s = &sounds[i];
            if (s->channel == CHANPLAY_FAILED || s->ended >= 0) continue;
            if (m_GetState(s->channel) == 1) {
                ++playing;
            } else {
                s->ended = now();
                changed = 1;
            }
        }
        if (changed) quiet_since = now();
        /* Every file at once, or in turn: the next a pause after nothing plays. */
        while (next < count && !caught &&
               !(one_by_one && (playing || (next > 0 && now() - quiet_since < PAUSE_BETWEEN)))) {
            start(&sounds[next], step);
            if (sounds[next++].channel != CHANPLAY_FAILED) {
                ++started;
                ++playing;
            } else {
                quiet_since = now();
            }
            changed = 1;
        }
        if (first || changed || !playing || now() - shown >= redraw) {
            show(sounds, count, next, step, tty, tty && !first);
            shown = now();
            first = 0;
        }
        if (!playing && next == count) break;
        pause_ms(10);
    }
    count = next; /* the files never tried are not counted */
    stop_all();
    m_Dispose();

    summary(sounds, count, started);
    if (!caught && no_output(sounds, count, started, folder))
        fprintf(stderr,
                "%s: no audio output: nothing could be played. chanplay needs a sound server\n"
                "(PulseAudio or PipeWire) or an ALSA device; on a machine without one, run a\n"
                "sound server with a null sink.\n",
                PROGRAM);
    if (generated)
        for (i = 0; i < 4; ++i) unlink(paths[i]);
    rmdir(folder);
    if (caught) return 128 + (int)caught;
    return started == count ? 0 : 1;
}
