/*
 * What the parts of chanplay-demo share: the sounds it plays, its options,
 * why a start failed, and how it shows them (a live block on a terminal,
 * one line per change elsewhere).
 */
#ifndef CHANPLAY_DEMO_H
#define CHANPLAY_DEMO_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include "chanplay.h"

#define PROGRAM "chanplay-demo"
/* More files than channels: a file started while all eight play fails, and
 * says so; with --one-by-one they all play in turn. */
#define MAX_SOUNDS 32
#define REASON_ROOM 320

/* What made a start fail, as far as the demo finds out by itself: checked in
 * this order, the first that holds. */
enum failure {
    FAILED_FILE,       /* missing, not a regular file, not readable */
    FAILED_CHANNELS,   /* all eight play */
    FAILED_NO_OUTPUT,  /* no sound server, no ALSA device */
    FAILED_UNANSWERED, /* a sound server that does not answer */
    FAILED_DECODER,    /* nothing in it GStreamer can play */
    FAILED_UNKNOWN
};

struct sound {
    const char *path;
    const char *name; /* shown: the path's last part */
    enum failure failure;
    char reason[REASON_ROOM]; /* why it did not start */
    double seconds;           /* < 0: unknown */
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
/* Writes a name's bytes, each control character and each byte that is not
 * part of valid UTF-8 as \xNN, and a backslash as \\. */
void put_escaped(FILE *out, const char *bytes);

/* Why m_Play gave CHANPLAY_FAILED for `path`, in `reason` (no file name in
 * it). Asks the library about its channels and probes the output itself. */
enum failure failure_reason(const char *path, char *reason, size_t room);

/* Whether the sound server answers and has a sink or, with no server,
 * ALSA's default device opens. Waits a second at most. */
enum output_state { OUTPUT_FOUND, OUTPUT_NONE, OUTPUT_NO_SINK, OUTPUT_UNANSWERED };
enum output_state probe_output(char *server, size_t room);
/* What GStreamer's discoverer makes of the file: 1 with what it says when
 * there is nothing in it to play (no decoder, no audio stream), else 0. */
int probe_decoder(const char *path, char *reason, size_t room);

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
