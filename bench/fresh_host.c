/* A host as small as a C program over libchanplay.so can be, for the
 * fresh-process figures of ours: it loads the library, calls m_Init and makes
 * one start, and prints m_Init and the first start in ms, its resident memory
 * before loading the library and after m_Init in MiB, and the loading in ms
 * (not counted in m_Init: a host linked with the library pays it before main,
 * as the bench program does for the peers' libraries).
 * Usage: chanplay_fresh_host LIBRARY FILE */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include "chanplay.h"

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static double resident_mib(void) {
    long size = 0, resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(statm);
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

int main(int argc, char **argv) {
    wchar_t path[4096];
    if (argc != 3) return 2;
    setlocale(LC_ALL, "C.UTF-8");
    if (mbstowcs(path, argv[2], 4096) >= 4096) return 2;
    const double before = resident_mib();
    const double t0 = now_ms();
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 3;
#pragma GCC diagnostic ignored "-Wpedantic" /* dlvsym gives functions as objects */
    __typeof__(&m_Init) init = (__typeof__(&m_Init))dlvsym(library, "m_Init", "CHANPLAY_1");
    __typeof__(&m_Play) play = (__typeof__(&m_Play))dlvsym(library, "m_Play", "CHANPLAY_1");
    __typeof__(&m_Stop) stop = (__typeof__(&m_Stop))dlvsym(library, "m_Stop", "CHANPLAY_1");
    __typeof__(&m_Dispose) dispose = (__typeof__(&m_Dispose))dlvsym(library, "m_Dispose", "CHANPLAY_1");
    if (!init || !play || !stop || !dispose) return 3;
    const double loaded = now_ms();
    if (init() != 0) return 3;
    const double t1 = now_ms();
    const double after = resident_mib();
    const int32_t channel = play(path, CHANPLAY_STEP_FULL, 0);
    const double t2 = now_ms();
    if (channel < 0) return 4;
    stop(channel);
    dispose();
    printf("%.6f %.6f %.6f %.6f %.6f\n", t1 - loaded, t2 - t1, before, after, loaded - t0);
    return 0;
}
