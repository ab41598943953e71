#include "sound_files.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace e2e {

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
    constexpr int kBias = 0x84, kClip = 32635;
    int s = pcm;
    const int sign = s < 0 ? 0x80 : 0;
    if (s < 0) s = -s;
    s = std::min(s, kClip) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; !(s & mask) && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

uint8_t ALaw(int16_t pcm) {
    int s = pcm >> 3;
    int mask = 0xD5;
    if (s < 0) {
        mask = 0x55;
        s = -s - 1;
    }
    int segment = 0;
    while (segment < 8 && s > (0x20 << segment) - 1) ++segment;
    if (segment == 8) return static_cast<uint8_t>(0x7F ^ mask);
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
        case WavEncoding::kU8: out.push_back(static_cast<uint8_t>(std::lround(128.0 + x * 127.0))); break;
        case WavEncoding::kS16: Put16(out, static_cast<uint16_t>(s16)); break;
        case WavEncoding::kS24: {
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

std::string CapsOf(const Tone &tone) {
    return "audio/x-raw,format=S16LE,layout=interleaved,rate=" + std::to_string(tone.rate) +
           ",channels=" + std::to_string(tone.channels);
}

}  // namespace

std::vector<uint8_t> WavBytes(WavEncoding encoding, const Tone &tone) {
    const EncodingInfo info = InfoOf(encoding);
    const auto frames = static_cast<uint32_t>(tone.frames());
    const auto channels = static_cast<uint16_t>(tone.channels);
    const uint32_t dataBytes = frames * channels * info.bytes;
    const bool pad = dataBytes % 2 != 0;  // chunks are word-aligned
    const bool extensible = info.tag != 1;  // non-PCM formats carry a cbSize field
    const uint32_t fmtBytes = extensible ? 18 : 16;

    std::vector<uint8_t> out;
    out.reserve(12 + 8 + fmtBytes + 8 + dataBytes + 1);
    PutTag(out, "RIFF");
    Put32(out, 4 + (8 + fmtBytes) + (8 + dataBytes + (pad ? 1 : 0)));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, fmtBytes);
    Put16(out, info.tag);
    Put16(out, channels);
    Put32(out, static_cast<uint32_t>(tone.rate));
    Put32(out, static_cast<uint32_t>(tone.rate) * channels * info.bytes);
    Put16(out, static_cast<uint16_t>(channels * info.bytes));
    Put16(out, static_cast<uint16_t>(info.bytes * 8));
    if (extensible) Put16(out, 0);
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const double x = tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.frequency * i / tone.rate);
        for (int c = 0; c < tone.channels; ++c) PutSample(out, encoding, x);
    }
    if (pad) out.push_back(0);
    return out;
}

SoundFolder::SoundFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "chanplay-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

SoundFolder::~SoundFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path SoundFolder::Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::filesystem::path SoundFolder::Wav(const std::string &name, WavEncoding encoding, const Tone &tone) const {
    return Write(name, WavBytes(encoding, tone));
}

std::filesystem::path SoundFolder::Encoded(const std::string &name, Codec codec, const Tone &tone) const {
    static const char *const kEncoders[] = {
        "vorbisenc ! oggmux", "opusenc ! oggmux", "flacenc", "lamemp3enc"};
    const auto file = path_ / name;
    const int perBuffer = tone.rate / 100;
    const std::string description =
        "audiotestsrc wave=sine freq=" + std::to_string(tone.frequency) +
        " volume=" + std::to_string(tone.amplitude) + " samplesperbuffer=" + std::to_string(perBuffer) +
        " num-buffers=" + std::to_string(tone.frames() / perBuffer) + " ! " + CapsOf(tone) + " ! audioconvert ! " +
        kEncoders[static_cast<int>(codec)] + " ! filesink location=\"" + file.string() + "\"";
    gst_init(nullptr, nullptr);
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline) return {};
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *done = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                  static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done) gst_message_unref(done);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? file : std::filesystem::path{};
}

std::filesystem::path SoundFolder::Truncated(const std::string &name, const std::filesystem::path &from,
                                             double keep) const {
    std::ifstream in(from, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
    return Write(name, bytes);
}

}  // namespace e2e
