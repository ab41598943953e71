/* The second peer as a game would use it: OpenAL Soft on its pulse backend
 * at its default period, 48 kHz, eight sources; a sound is decoded to 16-bit
 * PCM by libsndfile into one buffer when it is loaded, as SDL_mixer loads a
 * chunk, and a start is alSourcePlay on a free source. Stereo files play on
 * direct channels, unchanged, as the other contestants play them. */
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <math.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>

#include "host_loop.h"

enum { kSlots = 8, kKept = 32 };

static ALCdevice *device;
static ALCcontext *context;
static ALuint sources[kSlots];

static struct {
    char *path;
    ALuint buffer;
} kept[kKept];

/* The same law as ours and the SDL_mixer host's: full at step 16, 15 dB
 * quieter for every halving. */
static ALfloat gain(int step) {
    if (step <= 0 || step == 100) return 0;
    if (step >= 16) return 1;
    return (ALfloat)pow(10.0, 15.0 * log2(step / 16.0) / 20.0);
}

static void close_device(void) {
    alcMakeContextCurrent(NULL);
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
    context = NULL;
    device = NULL;
}

static int init(void) {
    device = alcOpenDevice(NULL);
    const ALCint attributes[] = {ALC_FREQUENCY, 48000, 0};
    if (device) context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context)) {
        close_device();
        return -1;
    }
    alGenSources(kSlots, sources);
    if (alGetError() != AL_NO_ERROR) {
        close_device();
        return -1;
    }
    if (alIsExtensionPresent("AL_SOFT_direct_channels"))
        for (int i = 0; i < kSlots; ++i) alSourcei(sources[i], AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    return 0;
}

static ALuint find(const char *path) {
    for (int i = 0; i < kKept && kept[i].path; ++i)
        if (strcmp(kept[i].path, path) == 0) return kept[i].buffer;
    return 0;
}

/* The whole file as 16-bit PCM in a new buffer; 0 when it cannot be read. */
static ALuint decode(const char *path) {
    SF_INFO info;
    memset(&info, 0, sizeof info);
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file) return 0;
    short *pcm = NULL;
    sf_count_t frames = 0;
    if ((info.channels == 1 || info.channels == 2) && info.frames > 0) {
        pcm = malloc((size_t)info.frames * (size_t)info.channels * sizeof *pcm);
        if (pcm) frames = sf_readf_short(file, pcm, info.frames);
    }
    sf_close(file);
    ALuint buffer = 0;
    if (frames > 0) {
        alGenBuffers(1, &buffer);
        alBufferData(buffer, info.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm,
                     (ALsizei)(frames * info.channels * (sf_count_t)sizeof *pcm), info.samplerate);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteBuffers(1, &buffer);
            buffer = 0;
        }
    }
    free(pcm);
    return buffer;
}

static int load(const char *path) {
    if (find(path)) return 0;
    for (int i = 0; i < kKept; ++i) {
        if (kept[i].path) continue;
        kept[i].buffer = decode(path);
        if (!kept[i].buffer) return -1;
        kept[i].path = strdup(path);
        return 0;
    }
    return -1;
}

static int playing(int slot) {
    ALint state = AL_STOPPED;
    alGetSourcei(sources[slot], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

static int play(const char *path, int step) {
    const ALuint buffer = find(path);
    if (!buffer) return -1;
    int slot = 0;
    while (slot < kSlots && playing(slot)) ++slot;
    if (slot == kSlots) return -1;
    alSourcei(sources[slot], AL_BUFFER, (ALint)buffer);
    alSourcef(sources[slot], AL_GAIN, gain(step));
    alSourcePlay(sources[slot]);
    return alGetError() == AL_NO_ERROR ? slot : -1;
}

static int volume(int slot, int step) {
    if (slot < 0 || slot >= kSlots || !playing(slot)) return -1;
    alSourcef(sources[slot], AL_GAIN, gain(step));
    return 0;
}

static int stop(int slot) {
    if (slot == -1) alSourceStopv(kSlots, sources);
    else if (slot >= 0 && slot < kSlots) alSourceStop(sources[slot]);
    return 0;
}

static int state(int slot) {
    if (slot >= 0 && slot < kSlots) return playing(slot);
    if (slot != -1) return 0;
    for (int i = 0; i < kSlots; ++i)
        if (playing(i)) return 1;
    return 0;
}

static void dispose(void) {
    alSourceStopv(kSlots, sources);
    alDeleteSources(kSlots, sources);
    for (int i = 0; i < kKept && kept[i].path; ++i) {
        alDeleteBuffers(1, &kept[i].buffer);
        free(kept[i].path);
        kept[i].path = NULL;
    }
    close_device();
}

int main(void) {
    /* Only the pulse backend: the private server is found as every other
     * client finds it, through PULSE_RUNTIME_PATH or PULSE_SERVER. */
    setenv("ALSOFT_DRIVERS", "pulse", 1);
    const struct host_calls calls = {init, load, play, volume, stop, state, dispose};
    return host_run(&calls);
}
