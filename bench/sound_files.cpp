#include "sound_files.h"

#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "encoder.h"
#include "wav_writer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// A chord with a slow swell: something an encoder has to work on, unlike silence.
void WriteWav(const std::string &path, double seconds) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<double> samples;
    samples.reserve(frames * kChannels);
    constexpr double kTwoPi = 2 * std::numbers::pi;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double swell = 0.6 + 0.4 * std::sin(kTwoPi * 0.5 * t);
        const double left = std::sin(kTwoPi * 440 * t) + 0.5 * std::sin(kTwoPi * 660 * t);
        const double right = std::sin(kTwoPi * 554.37 * t) + 0.3 * std::sin(kTwoPi * 1320 * t);
        for (double v : {left, right}) samples.push_back(v * swell * 0.6 / 1.5);
    }
    const auto bytes = testfiles::WavBytes(testfiles::WavEncoding::kS16, kRate, kChannels, samples);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Runs a launch line to its end.
void Encode(const std::string &line) {
    std::string why;
    if (!testfiles::RunToEnd(line, std::chrono::seconds(60), &why))
        throw std::runtime_error("encoding failed (" + why + "): " + line);
}

std::string Label(const char *format, double seconds) {
    return std::string(format) + (seconds < 1 ? " 0.5 s" : " 10 s");
}

}  // namespace

std::vector<SoundFile> MakeSoundFiles() {
    gst_init(nullptr, nullptr);
    std::string folder = (std::filesystem::temp_directory_path() / "chanplay-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a temporary folder");
    std::vector<SoundFile> files;
    for (double seconds : {0.5, 10.0}) {
        const std::string stem = folder + (seconds < 1 ? "/short" : "/long");
        const std::string wav = stem + ".wav";
        WriteWav(wav, seconds);
        Encode("filesrc location=\"" + wav + "\" ! wavparse ! audioconvert ! vorbisenc quality=0.4 ! oggmux ! "
               "filesink location=\"" + stem + ".ogg\"");
        Encode("filesrc location=\"" + wav + "\" ! wavparse ! audioconvert ! lamemp3enc target=bitrate "
               "bitrate=128 cbr=true ! filesink location=\"" + stem + ".mp3\"");
        files.push_back({Label("wav", seconds), wav, seconds});
        files.push_back({Label("ogg", seconds), stem + ".ogg", seconds});
        files.push_back({Label("mp3", seconds), stem + ".mp3", seconds});
    }
    return files;
}

void RemoveSoundFiles(const std::vector<SoundFile> &files) {
    if (files.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(files.front().path).parent_path(), ignored);
}
