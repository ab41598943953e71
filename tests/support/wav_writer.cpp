/*
 * Builds whole WAV files in memory. The tone overload computes a sine and passes it to the sample
 * overload, which writes the headers and then encodes sample by sample through PutSample. Samples
 * are interleaved by channel and must lie within -1 to 1. Numbers are written low byte first, as
 * RIFF requires.
 */
#include "wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace testfiles {

namespace {

void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t> &out, const char *tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// G.711, from 16-bit linear samples.
uint8_t MuLaw(int16_t pcm) {
    // The clip keeps the biased value within 15 bits: 32635 + 132 = 32767. The bias also makes
    // sure that bit 7 or a higher one is set, so the search below finds a top bit.
    constexpr int kBias = 0x84, kClip = 32635;
    int s = pcm;
    const int sign = s < 0 ? 0x80 : 0;
    if (s < 0) s = -s;
    s = std::min(s, kClip) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; !(s & mask) && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    // All bits are inverted: for 0, s is 132, exponent and mantissa are 0, and the byte is 0xFF.
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

uint8_t ALaw(int16_t pcm) {
    int s = pcm >> 3;
    int mask = 0xD5;
    if (s < 0) {
        mask = 0x55;
        // Maps -1 to 0 and -4096 to 4095, so both signs share the range 0 to 4095.
        s = -s - 1;
    }
    int segment = 0;
    while (segment < 8 && s > (0x20 << segment) - 1) ++segment;
    if (segment == 8) return static_cast<uint8_t>(0x7F ^ mask);
    // The two lowest segments share a step size, hence the fixed shift. For pcm 1000, s is 125,
    // segment 2 and mantissa 15, so 0x2F ^ 0xD5 gives 0xFA.
    const int mantissa = segment < 2 ? (s >> 1) & 0x0F : (s >> segment) & 0x0F;
    return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

struct EncodingInfo {
    uint16_t tag;  // WAVE format tag
    uint16_t bytes;
};

EncodingInfo InfoOf(WavEncoding e) {
    switch (e) {
        case WavEncoding::kU8: return {1, 1};
        case WavEncoding::kS16: return {1, 2};
        case WavEncoding::kS24: return {1, 3};
        case WavEncoding::kF32: return {3, 4};
        case WavEncoding::kALaw: return {6, 1};
        case WavEncoding::kMuLaw: return {7, 1};
    }
    return {1, 2};
}

void PutSample(std::vector<uint8_t> &out, WavEncoding e, double x) {
    const auto s16 = static_cast<int16_t>(std::lround(x * 32767.0));
    switch (e) {
        // 8-bit WAV is unsigned with silence at 128: -1 gives 1, and 1 gives 255.
        case WavEncoding::kU8: out.push_back(static_cast<uint8_t>(std::lround(128.0 + x * 127.0))); break;
        case WavEncoding::kS16: Put16(out, static_cast<uint16_t>(s16)); break;
        case WavEncoding::kS24: {
            // Goes through a signed integer to keep two's complement: -1 becomes 0xFF800001, of
            // which the low three bytes are written.
            const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(x * 8388607.0)));
            Put16(out, v & 0xFFFF);
            out.push_back(static_cast<uint8_t>(v >> 16));
            break;
        }
        case WavEncoding::kF32: {
            const auto f = static_cast<float>(x);
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            Put32(out, bits);
            break;
        }
        case WavEncoding::kALaw: out.push_back(ALaw(s16)); break;
        case WavEncoding::kMuLaw: out.push_back(MuLaw(s16)); break;
    }
}


}  // namespace

std::vector<uint8_t> WavBytes(WavEncoding encoding, int rate, int channelCount, const std::vector<double> &samples) {
    const EncodingInfo info = InfoOf(encoding);
    const auto channels = static_cast<uint16_t>(channelCount);
    // An incomplete last frame is dropped: 5 samples in 2 channels make 2 frames. The channel
    // count must not be zero.
    const auto frames = static_cast<uint32_t>(samples.size() / channels);
    const uint32_t dataBytes = frames * channels * info.bytes;
    const bool pad = dataBytes % 2 != 0;  // chunks are word-aligned
    const bool extensible = info.tag != 1;  // non-PCM formats carry a cbSize field
    const uint32_t fmtBytes = extensible ? 18 : 16;

    std::vector<uint8_t> out;
    out.reserve(12 + 8 + fmtBytes + 8 + dataBytes + 1);
    PutTag(out, "RIFF");
    // Counts everything after this field, padding included, while the data chunk's size leaves the
    // padding out. Three mono kU8 samples give 4 + 24 + 12 = 40 here, 3 there, and 48 bytes in
    // all.
    Put32(out, 4 + (8 + fmtBytes) + (8 + dataBytes + (pad ? 1 : 0)));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, fmtBytes);
    Put16(out, info.tag);
    Put16(out, channels);
    Put32(out, static_cast<uint32_t>(rate));
    Put32(out, static_cast<uint32_t>(rate) * channels * info.bytes);
    Put16(out, static_cast<uint16_t>(channels * info.bytes));
    Put16(out, static_cast<uint16_t>(info.bytes * 8));
    if (extensible) Put16(out, 0);
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (size_t i = 0; i < size_t{frames} * channels; ++i) PutSample(out, encoding, samples[i]);
    if (pad) out.push_back(0);
    return out;
}

std::vector<uint8_t> WavBytes(WavEncoding encoding, const Tone &tone) {
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(tone.frames()) * static_cast<size_t>(tone.channels));
    for (int i = 0; i < tone.frames(); ++i) {
        const double x = tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.frequency * i / tone.rate);
        // Every channel gets the same value, one after the other, which makes the interleaved
        // frame.
        for (int c = 0; c < tone.channels; ++c) samples.push_back(x);
    }
    return WavBytes(encoding, tone.rate, tone.channels, samples);
}

}  // namespace testfiles
