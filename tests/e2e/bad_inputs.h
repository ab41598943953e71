// Paths and files a host might hand the library that are not good sound
// files, each with what a start of it must give.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "sound_files.h"

namespace e2e {

enum class Expect {
    kFails,            // -1
    kPlays,            // a channel, and the file then ends by itself
    kPlaysIfReadable,  // as the process's own open() decides (root reads anything)
    kEither,           // the framework's parser may refuse it or make sense of it
};

// What to hand m_Play: a wide path, or none at all.
struct Path {
    std::wstring text;
    bool null = false;
    bool made = true;
};

struct BadInput {
    const char *name;
    Expect expect;
    Path (*make)(const SoundFolder &);
    double heard = 0.0;  // seconds that should be heard when it plays; 0 leaves it unchecked
    // Done to the file once it plays.
    void (*whilePlaying)(const std::filesystem::path &) = nullptr;
};

void PrintTo(const BadInput &input, std::ostream *out);

// Every case, made in a test's own folder.
std::span<const BadInput> BadInputs();

}  // namespace e2e
