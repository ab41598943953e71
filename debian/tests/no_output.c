/*
 * A host on a machine with no sound output at all: m_Init gives 0, every
 * start gives -1 at once and no channel plays. Usage: no_output FILE.wav
 */
#define _POSIX_C_SOURCE 199309L

#include <chanplay.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double seconds_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    wchar_t wide[1024];
    size_t i;
    int failures = 0, start;
    double began, took;

    if (argc != 2 || strlen(argv[1]) >= 1024) {
        fprintf(stderr, "usage: no_output FILE.wav\n");
        return 2;
    }
    for (i = 0; argv[1][i]; ++i) {
        const unsigned char c = (unsigned char)argv[1][i];
        wide[i] = (wchar_t)(c < 0x80 ? c : 0xdc00 + c);
    }
    wide[i] = 0;

    if (m_Init() != 0) {
        printf("no_output: m_Init did not give 0\n");
        ++failures;
    }
    began = seconds_now();
    /* The second start too: a failed start leaves nothing that would let the next one through. */
    for (start = 0; start < 2; ++start) {
        const int32_t got = m_Play(wide, CHANPLAY_STEP_FULL, 0);
        if (got != CHANPLAY_FAILED) {
            printf("no_output: start %d gave %ld, not -1, with no output to play to\n", start + 1, (long)got);
            ++failures;
        }
    }
    took = seconds_now() - began;
    if (m_GetState(CHANPLAY_ALL_CHANNELS) != 0) {
        printf("no_output: a channel reads playing\n");
        ++failures;
    }
    m_Dispose();
    if (failures) return 1;
    printf("no_output: both starts gave -1 (%.2f s for the two), nothing plays\n", took);
    return 0;
}
