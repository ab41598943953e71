/* chanplay-demo's options and help text. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "demo.h"

/* Turns the command line into a struct options and answers the requests that need no playing.
   parse_options walks the arguments once, left to right, with a status that stays negative while
   nothing has ended the walk; help, version and errors set it to 0 or 2. The helpers return values
   of the same kind, so their results are assigned straight to it. Errors go to stderr, help and
   version to stdout. The stored paths are argv's own pointers, not copies, so argv must outlive
   the options. */
static void usage(FILE *out) {
    fprintf(out,
            "NAME\n"
            "    " PROGRAM " - play sound files on chanplay's channels\n"
            "\n"
            "SYNOPSIS\n"
            "    " PROGRAM " [--volume STEP] [--one-by-one] [--check] [--] [FILE...]\n"
            "    " PROGRAM " --help | --version\n"
            "\n"
            "DESCRIPTION\n"
            "    Plays each FILE (32 at most) on its own channel of the chanplay\n"
            "    library, eight at once at most. On a terminal it shows a line per\n"
            "    channel while they play: the channel, its state, a bar of the\n"
            "    position against the duration where that is known, the volume step\n"
            "    and the file's name.\n"
            "    Otherwise it prints one line each time a file starts, fails or\n"
            "    ends. Exits when every file has ended. With no FILE it plays a few\n"
            "    tones it writes to a temporary folder.\n"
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
            "    A file that does not start gets a line saying why, the first of\n"
            "    these that holds: no such file, not a regular file, not readable,\n"
            "    all eight channels playing, no audio output or a sound server that\n"
            "    does not answer (asked for a second at most), no decoder for its\n"
            "    format (as GStreamer's discoverer reads it); or that no cause was\n"
            "    found. Names are printed with control characters and bytes that are\n"
            "    not UTF-8 as \\xNN, and a backslash as \\\\.\n"
            "\n"
            "OPTIONS\n"
            "    --volume STEP, --volume=STEP\n"
            "        Volume step for every file: 1 to 16 audible (16 full, each\n"
            "        halving 15 dB quieter), 100 or below 1 silent. 0 is refused\n"
            "        (the library starts nothing for it). Default 16.\n"
            "    --one-by-one\n"
            "        Play the files in turn, each a second after the one before\n"
            "        has ended, instead of all at once.\n"
            "    --check\n"
            "        Check the options and exit, playing nothing.\n"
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

/* Hands back exit status 2, so a caller reports and leaves in one return or assignment. The text
   in `what` has to read on into the quoted argument, as in: unknown option '--foo'. */
static int wrong_usage(const char *what, const char *arg) {
    fprintf(stderr, "%s: %s '%s'\nTry '%s --help' for more information.\n", PROGRAM, what, arg, PROGRAM);
    return 2;
}

/* Returns -1 with *step set, or 2 with the message printed and *step untouched. The only ranges
   checked are int32_t's and zero: 40 and -5 both pass, and show_block sorts out how they read. */
static int parse_step(const char *text, int32_t *step) {
    char *end = NULL;
    long v;
    /* strtol leaves errno alone when it succeeds, so a value left from an earlier call would
       refuse a good number. */
    errno = 0;
    v = strtol(text, &end, 10);
    /* Refuses a number too big for long, text without digits, and anything after the digits: "8x"
       leaves end at the x. The int32_t bounds matter where long has 64 bits, since 3000000000 fits
       there and would change in the cast below. */
    if (errno || end == text || *end || v < INT32_MIN || v > INT32_MAX)
        return wrong_usage("--volume needs a whole number, not", text);
    /* Comes after the syntax test, so "00" and "-0" get this message, while "0x" has been refused
       above. */
    if (v == 0) {
        fprintf(stderr, "%s: --volume 0 starts nothing; use %d for silence\n", PROGRAM, CHANPLAY_STEP_SILENT);
        return 2;
    }
    *step = (int32_t)v;
    return -1;
}

/* Returns -1 when nothing ended the run, else the exit status. The defaults are set before the
   walk, and a repeated option overwrites the earlier one: --volume 8 --volume 4 leaves 4. */
int parse_options(int argc, char **argv, struct options *o) {
    int i, options = 1, check = 0, status = -1;
    o->step = CHANPLAY_STEP_FULL;
    o->one_by_one = 0;
    o->count = 0;
    /* The first argument to settle the status wins: "--help --foo" prints the help and gives 0,
       "--foo --help" gives 2. */
    for (i = 1; i < argc && status < 0; ++i) {
        const char *arg = argv[i];
        /* A lone "-" counts as a file name, and so does everything after "--", a second "--"
           included. */
        if (options && arg[0] == '-' && arg[1] != '\0') {
            if (!strcmp(arg, "--")) {
                options = 0;
            } else if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
                usage(stdout);
                status = 0;
            } else if (!strcmp(arg, "--version")) {
                printf("%s %d.%d.%d.%d (chanplay %d.%d.%d.%d)\n", PROGRAM, CHANPLAY_VERSION_MAJOR,
                       CHANPLAY_VERSION_MINOR, CHANPLAY_VERSION_PATCH, CHANPLAY_VERSION_TWEAK,
                       CHANPLAY_VERSION_MAJOR, CHANPLAY_VERSION_MINOR, CHANPLAY_VERSION_PATCH,
                       CHANPLAY_VERSION_TWEAK);
                status = 0;
            } else if (!strcmp(arg, "--one-by-one")) {
                o->one_by_one = 1;
            } else if (!strcmp(arg, "--check")) {
                /* Only noted here, so that the arguments after it are still checked. */
                check = 1;
            } else if (!strcmp(arg, "--volume")) {
                /* The next argument is taken as the step whatever it looks like, so "--volume
                   --check" is refused as no number. Advancing i also keeps the step from being
                   read as a file. */
                status = i + 1 < argc ? parse_step(argv[++i], &o->step) : wrong_usage("option needs a step:", arg);
            } else if (!strncmp(arg, "--volume=", 9)) {
                status = parse_step(arg + 9, &o->step);
            } else {
                status = wrong_usage("unknown option", arg);
            }
        } else if (o->count < MAX_SOUNDS) {
            o->paths[o->count++] = arg;
        } else {
            fprintf(stderr, "%s: at most %d files\n", PROGRAM, MAX_SOUNDS);
            status = 2;
        }
    }
    /* Reads as (status < 0 && check) ? 0 : status. A clean walk with --check turns -1 into 0,
       while an error's 2 stays 2. */
    return status < 0 && check ? 0 : status;
}
