/*
 * What the parts of chanplay-demo share: the sounds it plays, its options,
 * and how it shows them (a live block on a terminal, one line per change
 * elsewhere).
 */
#ifndef CHANPLAY_DEMO_H
#define CHANPLAY_DEMO_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "chanplay.h"

#define PROGRAM "chanplay-demo"
/* One file a channel: a ninth would reclaim a channel another row still shows. */
#define MAX_SOUNDS CHANPLAY_CHANNELS

struct sound {
    const char *path;
    const char *name;   /* shown: the path's last part */
    const char *reason; /* why it did not start */
    double seconds;     /* < 0: unknown */
    int32_t channel;    /* CHANPLAY_FAILED: not started */
    double started;
    double ended; /* < 0: still playing */
};

struct options {
    int32_t step;
    int one_by_one;
    int count; /* files given */
    const char *paths[MAX_SOUNDS];
};

/* Reads the arguments into `o`. Returns -1 to go on, else the status to
 * exit with (0 after --help, --version or --check; 2 for a wrong one),
 * having printed what there was to say. */
int parse_options(int argc, char **argv, struct options *o);

/* The path's bytes as code points for the library (see demo_path.c).
 * Returns the number of wide characters, or (size_t)-1 when they do not fit. */
size_t decode_path(const char *bytes, wchar_t *wide, size_t room);
/* Why a file did not start, as far as the demo can tell by itself. */
const char *failure_reason(const char *path);

double now(void);
/* Every row, redrawn in place on a terminal after the first time. */
void show_block(const struct sound *sounds, int count, int begun, int32_t step, int redraw);
/* One line for a sound that started, failed or ended: the output when it is
 * not a terminal. */
void show_change(const struct sound *s);
/* The closing line: how many of the `given` files started, which failed and
 * why, and how it ended. */
void show_summary(const struct sound *sounds, int tried, int given, int started, int interrupted);

#endif
