/*
 * A program built against an installed chanplay, as a host would build it:
 * plays a tone it writes through the six functions and checks each result.
 * C89, to show the header is. Usage: consumer FOLDER; the tone is left there
 * as FOLDER/tone.wav.
 */
#define _POSIX_C_SOURCE 199309L

#include <chanplay.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "tone_wav.h"

static int failures = 0;

static void expect(int ok, const char *what, long got) {
    if (!ok) {
        fprintf(stderr, "consumer: %s (got %ld)\n", what, got);
        ++failures;
    }
}

static double seconds_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    char path[1024];
    wchar_t wide[1024];
    size_t i;
    int32_t first, second;
    double began, played = -1.0;

    if (argc != 2 || strlen(argv[1]) > 900) {
        fprintf(stderr, "usage: consumer FOLDER\n");
        return 2;
    }
    sprintf(path, "%s/tone.wav", argv[1]);
    if (write_tone_wav(path, 0.5, 440, 440) != 0) {
        perror(path);
        return 1;
    }
    /* Every byte past ASCII as its escape: the library turns it back into that byte. */
    for (i = 0; path[i]; ++i) {
        const unsigned char c = (unsigned char)path[i];
        wide[i] = (wchar_t)(c < 0x80 ? c : 0xdc00 + c);
    }
    wide[i] = 0;

    expect(CHANPLAY_VERSION_MAJOR == 1 && CHANPLAY_CHANNELS == 8, "the header's version and channel count", 0);
    expect(m_GetState(CHANPLAY_ALL_CHANNELS) == 0, "nothing plays before m_Init", 0);
    expect(m_Init() == 0, "m_Init gives 0", 0);

    first = m_Play(wide, CHANPLAY_STEP_FULL, 0);
    expect(first >= 0 && first < CHANPLAY_CHANNELS, "m_Play gives a channel", first);
    if (first < 0) {
        m_Dispose();
        return 1;
    }
    expect(m_GetState(first) == 1, "the channel plays once m_Play returned", m_GetState(first));
    expect(m_Volume(first, 8) == 0, "m_Volume on the playing channel gives 0", 0);
    expect(m_Stop(CHANPLAY_CHANNELS) == CHANPLAY_FAILED, "m_Stop of a channel out of range fails", 0);

    began = seconds_now();
    while (seconds_now() - began < 15.0) {
        struct timespec pause = {0, 10000000};
        if (m_GetState(first) == 0) {
            played = seconds_now() - began;
            break;
        }
        nanosleep(&pause, NULL);
    }
    expect(played >= 0, "the 0.5 s tone ends within 15 s", 0);

    second = m_Play(wide, CHANPLAY_STEP_SILENT, 0);
    expect(second == (first + 1) % CHANPLAY_CHANNELS, "the next start takes the next channel", second);
    expect(m_Stop(CHANPLAY_ALL_CHANNELS) == 0, "m_Stop of every channel gives 0", 0);
    expect(m_GetState(CHANPLAY_ALL_CHANNELS) == 0, "nothing plays after the stop", 0);
    m_Dispose();

    if (failures) return 1;
    printf("consumer: channel %d played and ended %.2f s after m_Play returned; channel %d next; stopped\n",
           (int)first, played, (int)second);
    return 0;
}
