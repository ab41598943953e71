// The files the contestants play, written afresh for each run into a
// temporary folder: 48 kHz stereo, the null sinks' own rate, so that no
// contestant resamples.
#pragma once

#include <string>
#include <vector>

struct SoundFiles {
    std::string folder;
    std::string wav, ogg;   // a 21.7 s chord (the longest the store keeps), for eight at once
    std::string tone;       // 1 kHz at -6 dBFS from its first sample, 1.5 s
    std::string lead100;    // 1.5 kHz after 100 ms of digital silence, 1.6 s
    std::string blip;       // 30 ms of the tone: a sound that ends at once
    std::string restart;    // 250 ms of the tone, started again whenever it ends
    std::vector<std::string> gapTones;  // 12 s each of 1, 2, ... 8 kHz at -20 dBFS
    std::string newWav, newOgg;          // a 2 s chord: a file's first start
    std::string storedWav, storedOgg;    // a 10 s chord: a sound the store keeps
    std::string longWav, longOgg;        // a 60 s chord: longer than any sound kept, it streams
    std::vector<std::string> soak;       // 2 s tones of 200 frequencies, more than the store holds
    // Two tones, so that a start that plays another file's sound first shows.
    static constexpr double kToneHz = 1000, kLeadHz = 1500, kToneLevel = 0.5, kGapLevel = 0.1;
    static double GapHz(std::size_t k) { return 1000.0 * static_cast<double>(k + 1); }
};

// Writes them; throws when one cannot be made.
SoundFiles MakeSoundFiles();
void RemoveSoundFiles(const SoundFiles &files);
