/* The first peer as a game would use it: SDL_mixer 2 on SDL's pulseaudio
 * driver, 48 kHz stereo, 512-frame chunks, eight channels; sounds are loaded
 * whole before they are played ("load"), and a start is Mix_PlayChannel. */
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "host_loop.h"

enum { kSlots = 8, kKept = 32 };

static struct {
    char *path;
    Mix_Chunk *chunk;
} kept[kKept];

/* The same law as ours: full at step 16, 15 dB quieter for every halving. */
static int level(int step) {
    if (step <= 0 || step == 100) return 0;
    if (step >= 16) return MIX_MAX_VOLUME;
    return (int)lround(MIX_MAX_VOLUME * pow(10.0, 15.0 * log2(step / 16.0) / 20.0));
}

static int init(void) {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return -1;
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(48000, AUDIO_S16SYS, 2, 512) != 0) return -1;
    Mix_AllocateChannels(kSlots);
    return 0;
}

static Mix_Chunk *find(const char *path) {
    for (int i = 0; i < kKept && kept[i].path; ++i)
        if (strcmp(kept[i].path, path) == 0) return kept[i].chunk;
    return NULL;
}

static int load(const char *path) {
    if (find(path)) return 0;
    for (int i = 0; i < kKept; ++i) {
        if (kept[i].path) continue;
        kept[i].chunk = Mix_LoadWAV(path);
        if (!kept[i].chunk) return -1;
        kept[i].path = strdup(path);
        return 0;
    }
    return -1;
}

static int play(const char *path, int step) {
    Mix_Chunk *chunk = find(path);
    if (!chunk) return -1;
    int slot = 0;
    while (slot < kSlots && Mix_Playing(slot)) ++slot;
    if (slot == kSlots) return -1;
    Mix_Volume(slot, level(step));
    return Mix_PlayChannel(slot, chunk, 0);
}

static int volume(int slot, int step) {
    if (slot < 0 || slot >= kSlots || !Mix_Playing(slot)) return -1;
    Mix_Volume(slot, level(step));
    return 0;
}

static int stop(int slot) {
    Mix_HaltChannel(slot);
    return 0;
}

static int state(int slot) { return Mix_Playing(slot) > 0; }

static void dispose(void) {
    Mix_HaltChannel(-1);
    for (int i = 0; i < kKept && kept[i].path; ++i) {
        Mix_FreeChunk(kept[i].chunk);
        free(kept[i].path);
        kept[i].path = NULL;
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
}

int main(void) {
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    const struct host_calls calls = {init, load, play, volume, stop, state, dispose};
    return host_run(&calls);
}
