// The files the contestants play, written afresh for each run into a
// temporary folder: 48 kHz stereo, the null sinks' own rate, so that no
// contestant resamples.
#pragma once

#include <string>
#include <vector>

struct SoundFiles {
    std::string folder;
    std::string wav, ogg;   // a 25 s chord, for eight at once
    std::string tone;       // 1 kHz at -6 dBFS from its first sample, 1.5 s
    std::string lead100;    // 1.5 kHz after 100 ms of digital silence, 1.6 s
    std::string blip;       // 30 ms of the tone: a sound that ends at once
    std::vector<std::string> gapTones;  // 12 s each of 1, 2, ... 8 kHz at -20 dBFS
    // Two tones, so that a start that plays another file's sound first shows.
    static constexpr double kToneHz = 1000, kLeadHz = 1500, kToneLevel = 0.5, kGapLevel = 0.1;
    static double GapHz(std::size_t k) { return 1000.0 * static_cast<double>(k + 1); }
};

// Writes them; throws when one cannot be made.
SoundFiles MakeSoundFiles();
void RemoveSoundFiles(const SoundFiles &files);
