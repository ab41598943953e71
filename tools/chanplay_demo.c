/*
 * chanplay_demo: plays sound files on the library's channels and shows a
 * live line per channel until every one has ended. Uses nothing but the
 * library's public header.
 */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include "chanplay.h"

/* One file a channel: a ninth would reclaim a channel another row still shows. */
#define MAX_SOUNDS 8

struct sound {
    const char *path;
    char label[64];
    double seconds;  /* < 0: unknown */
    int32_t channel; /* -1: not started */
    double started;
    double ended;    /* < 0: still playing */
};

static volatile sig_atomic_t interrupted = 0;

static void on_signal(int sig) {
    (void)sig;
    interrupted = 1;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void usage(FILE *out) {
    fprintf(out,
            "usage: chanplay_demo [--volume STEP] [FILE...]\n"
            "\n"
            "Plays each FILE on its own channel of chanplay (up to eight at once) and\n"
            "shows a line per channel while they play: channel, state, position against\n"
            "duration. Exits when every file has ended, or on Ctrl-C.\n"
            "With no FILE it plays a few tones it writes to a temporary folder.\n"
            "\n"
            "  --volume STEP  volume step for every file: 1 to 16 audible (16 full,\n"
            "                 each halving 15 dB quieter), 100 or below 1 silent;\n"
            "                 0 is refused (the library starts nothing for it);\n"
            "                 default 16\n"
            "  --help         this text\n"
            "\n"
            "The position is the time since the channel's start, until the library\n"
            "reports it ended. Durations are known for the generated tones only; for\n"
            "files given it shows '?'. Sound goes to the system's audio output; on a\n"
            "machine without one GStreamer plays into a silent sink at the same pace.\n");
}

/* A 16-bit mono WAV of a tone gliding from f0 to f1 Hz, with short fades. */
static int write_tone(const char *path, double seconds, double f0, double f1) {
    const uint32_t rate = 44100;
    const uint32_t frames = (uint32_t)(seconds * rate);
    const uint32_t data = frames * 2;
    uint8_t header[44];
    FILE *out = fopen(path, "wb");
    if (!out) return -1;
    memcpy(header, "RIFF", 4);
    const uint32_t riff = 36 + data;
    memcpy(header + 4, &riff, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    const uint32_t fmt_size = 16, byte_rate = rate * 2;
    const uint16_t pcm = 1, channels = 1, align = 2, bits = 16;
    memcpy(header + 16, &fmt_size, 4);
    memcpy(header + 20, &pcm, 2);
    memcpy(header + 22, &channels, 2);
    memcpy(header + 24, &rate, 4);
    memcpy(header + 28, &byte_rate, 4);
    memcpy(header + 32, &align, 2);
    memcpy(header + 34, &bits, 2);
    memcpy(header + 36, "data", 4);
    memcpy(header + 40, &data, 4);
    fwrite(header, 1, sizeof header, out);
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = (double)i / rate;
        const double f = f0 + (f1 - f0) * t / seconds;
        const double fade = fmin(1.0, fmin(t, seconds - t) / 0.02);
        phase += 2.0 * M_PI * f / rate;
        const int16_t s = (int16_t)lround(0.25 * fade * sin(phase) * 32767.0);
        fwrite(&s, sizeof s, 1, out);
    }
    return fclose(out);
}

static int start(struct sound *s, int32_t step) {
    wchar_t wide[4096];
    s->channel = -1;
    s->ended = -1.0;
    const size_t n = mbstowcs(wide, s->path, sizeof wide / sizeof wide[0]);
    if (n == (size_t)-1) {
        fprintf(stderr, "%s: the path is not valid in this locale\n", s->path);
        return -1;
    }
    if (n >= sizeof wide / sizeof wide[0]) {  /* no room left for the terminator */
        fprintf(stderr, "%s: the path is too long\n", s->path);
        return -1;
    }
    s->channel = m_Play(wide, step, 0);
    s->started = now();
    if (s->channel < 0) fprintf(stderr, "%s: not started (m_Play gave %d)\n", s->path, s->channel);
    return s->channel;
}

static void show(struct sound *sounds, int count, int tty, int redraw) {
    const double t = now();
    const char *clear = tty ? "\033[K" : "";
    if (redraw) printf("\033[%dA", count);
    for (int i = 0; i < count; ++i) {
        struct sound *s = &sounds[i];
        char duration[32];
        if (s->seconds >= 0)
            snprintf(duration, sizeof duration, "%5.2f s", s->seconds);
        else
            snprintf(duration, sizeof duration, "      ?");
        if (s->channel < 0) {
            printf("  -  %-10s %s%s\n", "failed", s->label, clear);
            continue;
        }
        const double position = (s->ended >= 0 ? s->ended : t) - s->started;
        printf("  %d  %-10s %5.2f s / %s  %s%s\n", s->channel, s->ended >= 0 ? "ended" : "playing", position,
               duration, s->label, clear);
    }
    fflush(stdout);
}

int main(int argc, char **argv) {
    int32_t step = 16;
    struct sound sounds[MAX_SOUNDS];
    int count = 0;

    setlocale(LC_ALL, "");
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        } else if (!strcmp(argv[i], "--volume") && i + 1 < argc) {
            char *end = NULL;
            errno = 0;
            long v = strtol(argv[++i], &end, 10);
            if (errno || *end || v < INT32_MIN || v > INT32_MAX) {
                fprintf(stderr, "--volume needs a whole number\n");
                return 2;
            }
            step = (int32_t)v;
            if (step == 0) {
                fprintf(stderr, "--volume 0 starts nothing; use 100 for silence\n");
                return 2;
            }
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            usage(stderr);
            return 2;
        } else if (count < MAX_SOUNDS) {
            struct sound *s = &sounds[count++];
            s->path = argv[i];
            s->seconds = -1.0;
            const char *base = strrchr(argv[i], '/');
            snprintf(s->label, sizeof s->label, "%s", base ? base + 1 : argv[i]);
        } else {
            fprintf(stderr, "at most %d files\n", MAX_SOUNDS);
            return 2;
        }
    }

    char folder[512] = "";
    if (count == 0) {
        static const struct {
            const char *name;
            double seconds, f0, f1;
        } tones[] = {{"low.wav", 2.0, 220, 220}, {"fifth.wav", 1.6, 330, 330}, {"glide.wav", 1.2, 440, 880},
                     {"high.wav", 0.7, 660, 660}};
        static char paths[4][600];
        const char *tmp = getenv("TMPDIR");
        snprintf(folder, sizeof folder, "%s/chanplay-demo-XXXXXX", tmp && *tmp ? tmp : P_tmpdir);
        if (!mkdtemp(folder)) {
            perror("temporary folder");
            return 1;
        }
        for (int i = 0; i < 4; ++i) {
            struct sound *s = &sounds[i];
            snprintf(paths[i], sizeof paths[i], "%s/%s", folder, tones[i].name);
            s->path = paths[i];
            s->seconds = tones[i].seconds;
            snprintf(s->label, sizeof s->label, "%s (generated)", tones[i].name);
            if (write_tone(s->path, tones[i].seconds, tones[i].f0, tones[i].f1) != 0) {
                perror(s->path);
                return 1;
            }
        }
        count = 4;
    }

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    m_Init();
    int started = 0;
    for (int i = 0; i < count; ++i)
        if (start(&sounds[i], step) >= 0) ++started;

    /* Ask often, so an end is seen when it happens; redraw less often. */
    const int tty = isatty(STDOUT_FILENO);
    const double redraw = tty ? 0.1 : 0.5;
    double shown = 0.0;
    int first = 1;
    while (!interrupted) {
        int playing = 0, changed = 0;
        for (int i = 0; i < count; ++i) {
            struct sound *s = &sounds[i];
            if (s->channel < 0 || s->ended >= 0) continue;
            if (m_GetState(s->channel) == 1) {
                ++playing;
            } else {
                s->ended = now();
                changed = 1;
            }
        }
        if (first || changed || !playing || now() - shown >= redraw) {
            show(sounds, count, tty, tty && !first);
            shown = now();
            first = 0;
        }
        if (!playing) break;
        struct timespec wait = {0, 10 * 1000 * 1000};
        nanosleep(&wait, NULL);
    }
    m_Stop(-1);
    m_Dispose();

    if (folder[0]) {
        for (int i = 0; i < count; ++i) unlink(sounds[i].path);
        rmdir(folder);
    }
    printf("%d of %d started%s\n", started, count, interrupted ? ", interrupted" : ", all ended");
    return started == count ? 0 : 1;
}
