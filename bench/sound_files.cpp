#include "sound_files.h"

#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
    char length[32];
    if (seconds >= 60)
        std::snprintf(length, sizeof length, " %g min", seconds / 60);
    else
        std::snprintf(length, sizeof length, " %g s", seconds);
    return format + std::string(length);
}

// `stem`.wav and its encodings among `formats` (wav, ogg, opus, flac, mp3).
void Write(std::vector<SoundFile> &files, const std::string &stem, double seconds,
           std::initializer_list<const char *> formats) {
    const std::string wav = stem + ".wav";
    WriteWav(wav, seconds);
    const std::string from = "filesrc location=\"" + wav + "\" ! wavparse ! audioconvert ! ";
    for (std::string format : formats) {
        const std::string out = stem + "." + format;
        if (format == "ogg") Encode(from + "vorbisenc quality=0.4 ! oggmux ! filesink location=\"" + out + "\"");
        if (format == "opus")
            Encode(from + "audioresample ! opusenc bitrate=96000 ! oggmux ! filesink location=\"" + out + "\"");
        if (format == "flac") Encode(from + "flacenc ! filesink location=\"" + out + "\"");
        if (format == "mp3")
            Encode(from + "lamemp3enc target=bitrate bitrate=128 cbr=true ! filesink location=\"" + out + "\"");
        files.push_back({Label(format.c_str(), seconds), out, seconds});
    }
}

std::string g_folder;

}  // namespace

std::vector<SoundFile> MakeSoundFiles() {
    gst_init(nullptr, nullptr);
    std::string folder = (std::filesystem::temp_directory_path() / "chanplay-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a temporary folder");
    g_folder = folder;
    std::vector<SoundFile> files;
    for (double seconds : {0.5, 10.0})
        Write(files, folder + (seconds < 1 ? "/short" : "/long"), seconds, {"wav", "ogg", "opus", "flac", "mp3"});
    return files;
}

std::vector<SoundFile> MakeLengthFiles() {
    std::vector<SoundFile> files;
    for (double seconds : {1.0, 60.0, 600.0})
        Write(files, g_folder + "/length" + std::to_string(static_cast<int>(seconds)), seconds, {"wav", "ogg", "mp3"});
    return files;
}

void RemoveSoundFiles(const std::vector<SoundFile> &files) {
    if (files.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(files.front().path).parent_path(), ignored);
}
