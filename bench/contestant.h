// One way of playing files that the bench measures side by side: ours, the
// bare framework pipeline, SDL_mixer. Every contestant plays through the same
// headless real-time output and answers the same few questions.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Contestant {
public:
    virtual ~Contestant() = default;

    virtual std::string Name() const = 0;
    // How many sounds it plays at once (the eight-at-once measure needs 8).
    virtual int Slots() const { return 8; }

    // Start-up, once per process; false when it cannot play at all.
    virtual bool Init() = 0;
    // Starts the file and returns once it is seen playing: a slot number, or -1.
    virtual int Start(const std::string &path) = 0;
    // The poll a host makes on one playing sound, and on all of them.
    virtual bool Playing(int slot) = 0;
    virtual bool AnyPlaying() = 0;
    // Stops the sound and gives back what it held.
    virtual void Stop(int slot) = 0;
    virtual void Dispose() = 0;
};

std::unique_ptr<Contestant> MakeOurs();
std::unique_ptr<Contestant> MakeBarePipeline();
std::unique_ptr<Contestant> MakeSdlChunk();
std::unique_ptr<Contestant> MakeSdlMusic();

// Every contestant of this build, ours first.
std::vector<std::unique_ptr<Contestant>> AllContestants();
std::unique_ptr<Contestant> ContestantNamed(const std::string &name);
