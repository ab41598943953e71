// The bytes of a WAV file, header included, for tests and the benchmark to
// write and play.
#pragma once

#include <cstdint>
#include <vector>

namespace testfiles {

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

// The whole WAV file, header included, for interleaved samples from -1 to 1.
std::vector<uint8_t> WavBytes(WavEncoding encoding, int rate, int channels, const std::vector<double> &samples);

// The same for the tone, on every channel.
std::vector<uint8_t> WavBytes(WavEncoding encoding, const Tone &tone);

}  // namespace testfiles
