/*
 * Makes tone files for tests in a temporary folder tied to the object's life: the constructor
 * creates it and the destructor deletes it with its contents, so returned paths are good only that
 * long. WAV and shortened files are built in memory and go through Write, while encoded ones are
 * written by the pipeline's own filesink.
 */
#include "sound_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "encoder.h"

namespace e2e {

namespace {

std::string CapsOf(const Tone &tone) {
    return "audio/x-raw,format=S16LE,layout=interleaved,rate=" + std::to_string(tone.rate) +
           ",channels=" + std::to_string(tone.channels);
}

}  // namespace

SoundFolder::SoundFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "chanplay-e2e-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the pattern must be a writable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

SoundFolder::~SoundFolder() {
    // With an error code a failed removal is not thrown out of the destructor.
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
    // Indexed by the Codec value, so the order must match the enumerators.
    static const char *const kEncoders[] = {
        "vorbisenc ! oggmux", "opusenc ! oggmux", "flacenc", "lamemp3enc"};
    const auto file = path_ / name;
    // Buffers of 10 ms, whole ones only: 12240 frames at 48000 Hz make 25 buffers of 480, and the
    // last 240 frames are dropped.
    const int perBuffer = tone.rate / 100;
    const std::string description =
        "audiotestsrc wave=sine freq=" + std::to_string(tone.frequency) +
        " volume=" + std::to_string(tone.amplitude) + " samplesperbuffer=" + std::to_string(perBuffer) +
        " num-buffers=" + std::to_string(tone.frames() / perBuffer) + " ! " + CapsOf(tone) + " ! audioconvert ! " +
        kEncoders[static_cast<int>(codec)] + " ! filesink location=\"" + file.string() + "\"";
    return testfiles::RunToEnd(description, std::chrono::seconds(20)) ? file : std::filesystem::path{};
}

std::filesystem::path SoundFolder::Truncated(const std::string &name, const std::filesystem::path &from,
                                             double keep) const {
    std::ifstream in(from, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The cast rounds down: 1001 bytes at 0.5 leave 500.
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
    return Write(name, bytes);
}

}  // namespace e2e
