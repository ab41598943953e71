// Sound files the end-to-end tests make for themselves: WAV files written
// here, the other formats encoded by GStreamer from the same kind of tone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// A sine tone.
struct Tone {
    int rate = 44100;
    int channels = 1;
    double seconds = 0.3;
    double amplitude = 0.5;
    double frequency = 440.0;
    int extraFrames = 0;  // added to rate * seconds, e.g. for an odd data length
    int frames() const { return static_cast<int>(rate * seconds) + extraFrames; }
};

enum class WavEncoding { kU8, kS16, kS24, kF32, kALaw, kMuLaw };

// The whole WAV file for the tone, header included.
std::vector<uint8_t> WavBytes(WavEncoding encoding, const Tone &tone);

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
