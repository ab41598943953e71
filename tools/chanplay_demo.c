/*
 * chanplay-demo: plays sound files on the library's channels and shows
 * them until every one has ended. Plays through nothing but the library's
 * public header; where a start fails, it finds out why by itself.
 */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "demo.h"
#include "tone_wav.h"

#define MAX_PATH_CHARS 4096
/* With --one-by-one, seconds of quiet between one file's end and the next. */
#define PAUSE_BETWEEN 1.0

static volatile sig_atomic_t caught = 0;

static void on_signal(int sig) { caught = sig; }

static void pause_ms(long ms) {
    struct timespec wait;
    wait.tv_sec = 0;
    wait.tv_nsec = ms * 1000 * 1000;
    nanosleep(&wait, NULL);
}

static void start(struct sound *s, int32_t step) {
    static wchar_t wide[MAX_PATH_CHARS];
    s->channel = CHANPLAY_FAILED;
    s->ended = -1.0;
    s->reason[0] = '\0';
    if (decode_path(s->path, wide, MAX_PATH_CHARS) == (size_t)-1) {
        s->failure = FAILED_FILE;
        snprintf(s->reason, sizeof s->reason, "the path is too long");
        return;
    }
    s->channel = m_Play(wide, step, 0);
    s->started = now();
    if (s->channel == CHANPLAY_FAILED) s->failure = failure_reason(s->path, s->reason, sizeof s->reason);
}

/* Stops every channel; a stop refused while a start is in progress is retried. */
static void stop_all(void) {
    while (m_Stop(CHANPLAY_ALL_CHANNELS) == CHANPLAY_BUSY) pause_ms(1);
}

/* Whether a start failed for want of an output. */
static int no_output(const struct sound *sounds, int tried) {
    int i;
    for (i = 0; i < tried; ++i)
        if (sounds[i].channel == CHANPLAY_FAILED && sounds[i].failure == FAILED_NO_OUTPUT) return 1;
    return 0;
}

/* A start reclaims a channel only once its sound has ended: the row that
 * held it ends there, or it would show the new sound as its own. */
static void reclaimed(struct sound *sounds, int count, const struct sound *by, int tty) {
    int i;
    for (i = 0; i < count; ++i) {
        struct sound *s = &sounds[i];
        if (s == by || s->channel != by->channel || s->ended >= 0) continue;
        s->ended = by->started;
        if (!tty) show_change(s);
    }
}

static const char *last_part(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

/* The demo's own tones in `folder`, for a run given no file. */
static int write_tones(struct sound *sounds, char paths[][600], const char *folder) {
    static const struct {
        const char *name;
        double seconds, f0, f1;
    } tones[] = {{"low.wav", 2.0, 220, 220}, {"fifth.wav", 1.6, 330, 330}, {"glide.wav", 1.2, 440, 880},
                 {"high.wav", 0.7, 660, 660}};
    int i;
    for (i = 0; i < 4; ++i) {
        struct sound *s = &sounds[i];
        snprintf(paths[i], 600, "%s/%s", folder, tones[i].name);
        s->path = paths[i];
        s->name = tones[i].name;
        s->seconds = tones[i].seconds;
        if (write_tone_wav(s->path, tones[i].seconds, tones[i].f0, tones[i].f1) != 0) {
            perror(s->path);
            return -1;
        }
    }
    return 4;
}

int main(int argc, char **argv) {
    static char paths[4][600];
    struct sound sounds[MAX_SOUNDS];
    struct options o;
    char folder[512];
    const char *tmp;
    int count, started = 0, i, tty, first = 1, generated = 0, next = 0, status;
    double shown = 0.0, redraw, quiet_since = 0.0;
    struct sigaction action;

    status = parse_options(argc, argv, &o);
    if (status >= 0) return status;

    tmp = getenv("TMPDIR");
    snprintf(folder, sizeof folder, "%s/chanplay-demo-XXXXXX", tmp && *tmp ? tmp : P_tmpdir);
    if (!mkdtemp(folder)) {
        perror(PROGRAM ": temporary folder");
        return 1;
    }
    for (count = 0; count < o.count; ++count) {
        sounds[count].path = o.paths[count];
        sounds[count].name = last_part(o.paths[count]);
        sounds[count].seconds = -1.0;
    }
    if (count == 0) {
        count = write_tones(sounds, paths, folder);
        if (count < 0) return 1;
        generated = 1;
    }

    /* The handler only notes the signal; the loop below stops the channels. */
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    m_Init();
    /* Ask often, so an end is seen when it happens; redraw a terminal's block less often. */
    tty = isatty(STDOUT_FILENO);
    redraw = 0.1;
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
                if (!tty) show_change(s);
            }
        }
        if (changed) quiet_since = now();
        /* Every file at once, or in turn: the next a pause after nothing plays. */
        while (next < count && !caught &&
               !(o.one_by_one && (playing || (next > 0 && now() - quiet_since < PAUSE_BETWEEN)))) {
            struct sound *s = &sounds[next++];
            start(s, o.step);
            if (s->channel != CHANPLAY_FAILED) {
                reclaimed(sounds, next - 1, s, tty);
                ++started;
                ++playing;
            } else {
                quiet_since = now();
            }
            changed = 1;
            if (!tty) show_change(s);
        }
        if (tty && (first || changed || !playing || now() - shown >= redraw)) {
            show_block(sounds, count, next, o.step, !first);
            shown = now();
            first = 0;
        }
        if (!playing && next == count) break;
        pause_ms(10);
    }
    stop_all();
    m_Dispose();

    show_summary(sounds, next, count, started, caught != 0);
    if (!caught && no_output(sounds, next))
        fprintf(stderr,
                "%s: no audio output: chanplay needs a sound server (PulseAudio or PipeWire)\n"
                "or an ALSA device. On a machine without one, run a sound server with a null\n"
                "sink: in chanplay's source tree, CHANPLAY_DEMO_RECORD=1 bash scripts/demo.sh\n"
                "[FILE...] starts one, plays into it and records what it played.\n",
                PROGRAM);
    if (generated)
        for (i = 0; i < count; ++i) unlink(paths[i]);
    rmdir(folder);
    if (caught) return 128 + (int)caught;
    return started == count ? 0 : 1;
}
