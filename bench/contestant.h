// One way of playing files that the bench measures side by side: ours, bare
// framework pipelines, SDL_mixer. Every contestant in one row plays to the
// same output and answers the same few questions.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The output a row plays to. kSilent: fakesink sync=true for every pipeline
// (ours through the adapter's SetOutput(SilentOutput())), SDL's dummy driver
// for SDL_mixer. kServer: the private sound server, the shipped library on
// its default output and pulsesink with the library's buffer for the peers.
enum class Sink { kSilent, kServer };
const char *SinkName(Sink sink);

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

// Ours on the silent output: the six functions linked from the library's
// pieces, the output chosen through the adapter's interface.
std::unique_ptr<Contestant> MakeOursLinked();
// Ours as shipped: libchanplay.so loaded through its header, on its default output.
std::unique_ptr<Contestant> MakeOursShipped();
// The same pipeline shape as ours, built anew for every start.
std::unique_ptr<Contestant> MakeBareRebuilt(Sink sink);
// The same pipeline shape, one per slot, kept and loaded again, as ours is.
std::unique_ptr<Contestant> MakeBareReused(Sink sink);
// The framework's floor: a kept pipeline with the parser and decoder for
// the format named by the file's extension, no converters, the row's sink.
std::unique_ptr<Contestant> MakeFloor(Sink sink);
std::unique_ptr<Contestant> MakeSdlChunk();
std::unique_ptr<Contestant> MakeSdlMusic();

// Every contestant for `sink`, ours first.
std::vector<std::unique_ptr<Contestant>> AllContestants(Sink sink);
std::unique_ptr<Contestant> ContestantNamed(const std::string &name, Sink sink);
