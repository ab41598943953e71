/* Ours as a host uses it: libchanplay.so (the path in argv[1]) loaded
 * through its header, its six functions looked up at CHANPLAY_1, nothing
 * else in the process but this loop. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "chanplay.h"
#include "host_loop.h"

/* Typed from the header's own declarations, so the wrappers are compiled against its signatures.
   find_all must fill all six before host_run, as the wrappers call them unchecked. */
static __typeof__(&m_Init) lib_init;
static __typeof__(&m_Play) lib_play;
static __typeof__(&m_GetState) lib_state;
static __typeof__(&m_Volume) lib_volume;
static __typeof__(&m_Stop) lib_stop;
static __typeof__(&m_Dispose) lib_dispose;

static int init(void) { return lib_init(); }
/* Nothing is prepared ahead: any path is accepted, and the library first gets it in play. */
static int load(const char *path) { return path ? 0 : -1; }

static int play(const char *path, int step) {
    wchar_t wide[4096];
    /* One test covers both failures: 4096 means no room was left for the terminator, and an
       invalid sequence gives (size_t)-1, which is larger still. */
    if (mbstowcs(wide, path, 4096) >= 4096) return CHANPLAY_FAILED;
    return lib_play(wide, step, 0);
}

static int volume(int slot, int step) { return lib_volume(slot, step); }
static int stop(int slot) { return lib_stop(slot); }
static int state(int slot) { return lib_state(slot); }
static void dispose(void) { lib_dispose(); }

#pragma GCC diagnostic ignored "-Wpedantic" /* dlvsym gives functions as objects */
static int find_all(void *library) {
    lib_init = (__typeof__(lib_init))dlvsym(library, "m_Init", "CHANPLAY_1");
    lib_play = (__typeof__(lib_play))dlvsym(library, "m_Play", "CHANPLAY_1");
    lib_state = (__typeof__(lib_state))dlvsym(library, "m_GetState", "CHANPLAY_1");
    lib_volume = (__typeof__(lib_volume))dlvsym(library, "m_Volume", "CHANPLAY_1");
    lib_stop = (__typeof__(lib_stop))dlvsym(library, "m_Stop", "CHANPLAY_1");
    lib_dispose = (__typeof__(lib_dispose))dlvsym(library, "m_Dispose", "CHANPLAY_1");
    return lib_init && lib_play && lib_state && lib_volume && lib_stop && lib_dispose;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    /* mbstowcs decodes by the current locale, so UTF-8 paths need this before the first play. */
    setlocale(LC_ALL, "C.UTF-8");
    /* RTLD_NOW resolves the library's undefined functions here, so that work does not fall into a
       timed call. */
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library || !find_all(library)) {
        fprintf(stderr, "ours_host: cannot load %s\n", argv[1]);
        return 3;
    }
    const struct host_calls calls = {init, load, play, volume, stop, state, dispose};
    return host_run(&calls);
}
