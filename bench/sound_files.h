// The files every contestant plays: WAV, Ogg Vorbis, Opus, FLAC and MP3,
// short and long, and files of growing length, made afresh for each run so
// nothing outside the build is needed.
#pragma once

#include <string>
#include <vector>

struct SoundFile {
    std::string label;  // e.g. "mp3 10 s"
    std::string path;
    double seconds;
};

// Writes the files into a new temporary folder; throws when one cannot be made.
// 0.5 s and 10 s of every format.
std::vector<SoundFile> MakeSoundFiles();
// 1 s, 1 min and 10 min of WAV, Ogg Vorbis and MP3, in the same folder.
std::vector<SoundFile> MakeLengthFiles();
// Removes the folder MakeSoundFiles made.
void RemoveSoundFiles(const std::vector<SoundFile> &files);
