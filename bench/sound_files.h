// The files every contestant plays: WAV, Ogg Vorbis and MP3, short and long,
// made afresh for each run so nothing outside the build is needed.
#pragma once

#include <string>
#include <vector>

struct SoundFile {
    std::string label;  // e.g. "mp3 10 s"
    std::string path;
    double seconds;
};

// Writes the files into a new temporary folder; throws when one cannot be made.
std::vector<SoundFile> MakeSoundFiles();
// Removes the folder MakeSoundFiles made.
void RemoveSoundFiles(const std::vector<SoundFile> &files);
