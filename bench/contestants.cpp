#include "contestant.h"

std::vector<std::unique_ptr<Contestant>> AllContestants() {
    std::vector<std::unique_ptr<Contestant>> all;
    all.push_back(MakeOurs());
    all.push_back(MakeBarePipeline());
    all.push_back(MakeSdlChunk());
    all.push_back(MakeSdlMusic());
    return all;
}

std::unique_ptr<Contestant> ContestantNamed(const std::string &name) {
    for (auto &c : AllContestants())
        if (c->Name() == name) return std::move(c);
    return nullptr;
}
