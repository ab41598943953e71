/* What chanplay-demo prints while it plays and when it is done. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <time.h>

#include "demo.h"

/* Writes the demo's progress to stdout: show_block paints a line per sound and can repaint the
   block in place, show_change adds one plain line for one sound, and show_summary closes with
   counts and reasons. They read a sound by its marks: channel CHANPLAY_FAILED is a failed start,
   ended below 0 is still playing, seconds below 0 is an unknown duration. Its started and ended
   times must come from now(), as positions are differences on that clock. */
#define BAR_WIDTH 24

double now(void) {
    /* The monotonic clock does not jump when the system's time is set; only differences between
       readings mean anything. */
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A failure names the file as it was given: the reason may be about the path. */
static void put_failure(const struct sound *s) {
    put_escaped(stdout, s->path);
    printf(": ");
    put_escaped(stdout, s->reason);
}

/* Needs BAR_WIDTH + 3 bytes in out, for two brackets and the final NUL. A duration of 0 skips the
   division and gives only dots. */
static void bar(char *out, double position, double seconds) {
    int i, filled = 0;
    if (seconds > 0) {
        /* Rounds to the nearest cell: 1 s of 5 s is 4.8 cells, drawn as 5. */
        filled = (int)(BAR_WIDTH * position / seconds + 0.5);
        if (filled > BAR_WIDTH) filled = BAR_WIDTH;
    }
    out[0] = '[';
    for (i = 0; i < BAR_WIDTH; ++i) out[1 + i] = seconds < 0 ? '~' : i < filled ? '#' : '.';
    out[1 + BAR_WIDTH] = ']';
    out[2 + BAR_WIDTH] = '\0';
}

void show_block(const struct sound *sounds, int count, int begun, int32_t step, int redraw) {
    const double t = now();
    char level[16];
    int i;
    /* Silence is tested before the clamp below, which would otherwise show step 100 as 16. */
    if (step == CHANPLAY_STEP_SILENT || step < 1)
        snprintf(level, sizeof level, "silent");
    else
        snprintf(level, sizeof level, "step %d", step > CHANPLAY_STEP_FULL ? CHANPLAY_STEP_FULL : (int)step);
    /* Lands on the block's first line only if the last call printed the same count, one line per
       sound. */
    if (redraw) printf("\033[%dA", count);
    for (i = 0; i < count; ++i) {
        const struct sound *s = &sounds[i];
        char shown[BAR_WIDTH + 3], duration[16];
        double position;
        if (i >= begun) {
            printf("  -  %-8s ", "waiting");
            put_escaped(stdout, s->name);
            printf("\033[K\n");
            continue;
        }
        if (s->channel == CHANPLAY_FAILED) {
            printf("  -  %-8s ", "failed");
            put_failure(s);
            printf("\033[K\n");
            continue;
        }
        position = (s->ended >= 0 ? s->ended : t) - s->started;
        if (s->seconds >= 0)
            snprintf(duration, sizeof duration, "%5.2f s", s->seconds);
        else
            snprintf(duration, sizeof duration, "   ? s");
        /* An ended sound of known length gets a full bar even if its measured time falls short. */
        bar(shown, s->ended >= 0 && s->seconds >= 0 ? s->seconds : position, s->seconds);
        printf("  %d  %-8s %s %5.2f / %s  %-7s ", (int)s->channel, s->ended >= 0 ? "ended" : "playing", shown,
               position, duration, level);
        put_escaped(stdout, s->name);
        printf("\033[K\n");
    }
    fflush(stdout);
}

void show_change(const struct sound *s) {
    if (s->channel == CHANPLAY_FAILED) {
        printf("  -  %-8s ", "failed");
        put_failure(s);
    } else {
        printf("  %d  %-8s ", (int)s->channel, s->ended < 0 ? "playing" : "ended");
        put_escaped(stdout, s->name);
        if (s->ended >= 0) printf(" after %.2f s", s->ended - s->started);
    }
    printf("\n");
    /* A pipe is buffered in blocks, so without this the line would arrive late. */
    fflush(stdout);
}

/* With 5 given, 4 tried and 3 started it prints "3 of 5 started; 1 failed: ...; 1 not tried; all
   ended". */
void show_summary(const struct sound *sounds, int tried, int given, int started, int interrupted) {
    int i;
    const char *separator = ":";
    printf("%d of %d started", started, given);
    if (tried > started) {
        printf("; %d failed", tried - started);
        for (i = 0; i < tried; ++i) {
            if (sounds[i].channel != CHANPLAY_FAILED) continue;
            printf("%s ", separator);
            put_failure(&sounds[i]);
            separator = ",";
        }
    }
    if (given > tried) printf("; %d not tried", given - tried);
    if (interrupted)
        printf("; interrupted");
    else if (started)
        printf(started == 1 ? "; it ended" : "; all ended");
    printf("\n");
}
