/*
 * Builds the line-up for one output through the Make functions, and finds a single contestant by
 * making the whole line-up and keeping the match.
 */
#include "contestant.h"

const char *SinkName(Sink sink) { return sink == Sink::kSilent ? "silent" : "server"; }

std::vector<std::unique_ptr<Contestant>> AllContestants(Sink sink) {
    std::vector<std::unique_ptr<Contestant>> all;
    all.push_back(sink == Sink::kSilent ? MakeOursLinked() : MakeOursShipped());
    all.push_back(MakeBareRebuilt(sink));
    all.push_back(MakeBareReused(sink));
    all.push_back(MakeFloor(sink));
    // SDL_mixer plays to SDL's dummy driver in both rows; it has no server row of its own.
    if (sink == Sink::kSilent) {
        all.push_back(MakeSdlChunk());
        all.push_back(MakeSdlMusic());
    }
    return all;
}

std::unique_ptr<Contestant> ContestantNamed(const std::string &name, Sink sink) {
    for (auto &c : AllContestants(sink))
        if (c->Name() == name) return std::move(c);
    // A server lookup falls back to the silent line-up for names beginning with SDL, since those
    // contestants are made only there.
    if (sink == Sink::kServer)
        for (auto &c : AllContestants(Sink::kSilent))
            if (c->Name().rfind("SDL", 0) == 0 && c->Name() == name) return std::move(c);
    return nullptr;
}
