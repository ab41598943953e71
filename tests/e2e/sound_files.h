// Sound files the end-to-end tests make for themselves, in a folder of
// their own: WAV files, and the other formats encoded from the same kind of tone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wav_writer.h"

namespace e2e {

using testfiles::Tone;
using testfiles::WavBytes;
using testfiles::WavEncoding;

// Formats GStreamer encodes for the tests.
enum class Codec { kVorbis, kOpus, kFlac, kMp3 };

// A folder of its own under the system's temporary folder, removed with it.
class SoundFolder {
public:
    SoundFolder();
    ~SoundFolder();
    SoundFolder(const SoundFolder &) = delete;
    SoundFolder &operator=(const SoundFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path Write(const std::string &name, const std::vector<uint8_t> &bytes) const;
    std::filesystem::path Wav(const std::string &name, WavEncoding encoding, const Tone &tone) const;
    // Encoded by a GStreamer pipeline; empty path when encoding failed.
    std::filesystem::path Encoded(const std::string &name, Codec codec, const Tone &tone) const;
    // The first `keep` of the bytes of `from`, as a new file.
    std::filesystem::path Truncated(const std::string &name, const std::filesystem::path &from, double keep) const;

private:
    std::filesystem::path path_;
};

}  // namespace e2e
