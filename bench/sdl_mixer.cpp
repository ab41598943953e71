// SDL_mixer, what a host might pick instead: a chunk is decoded whole at
// load and mixed from memory; music is streamed, one piece at a time.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <array>

#include "contestant.h"

namespace {

// The result of Mix_Init is not looked at, so a format it could not set up shows only when a file
// fails to load. The eight channels must match the size of SdlChunk's array, which is indexed by
// channel.
bool OpenMixer() {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return false;
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) return false;
    Mix_AllocateChannels(8);
    return true;
}

void CloseMixer() {
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
}

class SdlChunk final : public Contestant {
public:
    std::string Name() const override { return "SDL_mixer chunk"; }
    bool Init() override { return OpenMixer(); }

    // Channel -1 lets the mixer pick a free one, and the channel it picks becomes the slot. A
    // sound that is no longer playing right after the call counts as a failed start.
    int Start(const std::string &path) override {
        Mix_Chunk *chunk = Mix_LoadWAV(path.c_str());
        if (!chunk) return -1;
        int channel = Mix_PlayChannel(-1, chunk, 0);
        if (channel < 0 || channel >= 8 || !Mix_Playing(channel)) {
            // The check keeps -1 away from Mix_HaltChannel, which would take it as every channel
            // and silence the other sounds.
            if (channel >= 0) Mix_HaltChannel(channel);
            Mix_FreeChunk(chunk);
            return -1;
        }
        chunks_[channel] = chunk;
        return channel;
    }

    bool Playing(int slot) override { return Mix_Playing(slot) != 0; }
    // For -1 Mix_Playing returns how many channels are playing.
    bool AnyPlaying() override { return Mix_Playing(-1) != 0; }

    void Stop(int slot) override {
        Mix_HaltChannel(slot);
        Mix_FreeChunk(chunks_[slot]);
        chunks_[slot] = nullptr;
    }

    // Chunks are halted and freed while the mixer is still open; closing it comes last.
    void Dispose() override {
        for (int slot = 0; slot < 8; ++slot)
            if (chunks_[slot]) Stop(slot);
        CloseMixer();
    }

private:
    // The chunk playing on each channel, or null. The mixer reads from its memory while it plays,
    // so it must not be freed before the channel is halted.
    std::array<Mix_Chunk *, 8> chunks_{};
};

class SdlMusic final : public Contestant {
public:
    std::string Name() const override { return "SDL_mixer music"; }
    int Slots() const override { return 1; }
    bool Init() override { return OpenMixer(); }

    int Start(const std::string &path) override {
        // A piece that has played to its end still occupies the only slot until Stop frees it.
        if (music_) return -1;
        music_ = Mix_LoadMUS(path.c_str());
        if (!music_) return -1;
        if (Mix_PlayMusic(music_, 0) != 0 || !Mix_PlayingMusic()) {
            // Frees the piece and clears the pointer, without which every later start would be
            // refused.
            Stop(0);
            return -1;
        }
        return 0;
    }

    bool Playing(int) override { return Mix_PlayingMusic() != 0; }
    bool AnyPlaying() override { return Mix_PlayingMusic() != 0; }

    void Stop(int) override {
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }

    void Dispose() override {
        if (music_) Stop(0);
        CloseMixer();
    }

private:
    Mix_Music *music_ = nullptr;
};

}  // namespace

std::unique_ptr<Contestant> MakeSdlChunk() { return std::make_unique<SdlChunk>(); }
std::unique_ptr<Contestant> MakeSdlMusic() { return std::make_unique<SdlMusic>(); }
