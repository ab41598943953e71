#include "sound_files.h"

#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <tuple>

#include "encoder.h"
#include "wav_writer.h"

namespace {

constexpr int kRate = 48000;
constexpr double kTwoPi = 2 * std::numbers::pi;

// `seconds` of stereo sound, both channels alike, from f(t).
template <class Sound>
void WriteWav(const std::string &path, double seconds, Sound sound) {
    // Frames, not samples: 1.5 s gives 72000 frames and, with two channels, 144000 samples.
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> samples;
    samples.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = sound(static_cast<double>(i) / kRate);
        samples.push_back(v);
        samples.push_back(v);
    }
    const auto bytes = testfiles::WavBytes(testfiles::WavEncoding::kS16, kRate, 2, samples);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened also leaves the stream failed, so this one check covers
    // opening and writing.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A chord with a slow swell: something an encoder has to work on.
double Chord(double t) {
    // The swell runs between 0.2 and 1.0 once every two seconds. The sines add up to at most 1.5,
    // which the division takes out, so the chord stays within 0.6 of full scale.
    const double swell = 0.6 + 0.4 * std::sin(kTwoPi * 0.5 * t);
    return (std::sin(kTwoPi * 440 * t) + 0.5 * std::sin(kTwoPi * 660 * t)) * swell * 0.6 / 1.5;
}

double Tone(double t, double hz = SoundFiles::kToneHz) { return SoundFiles::kToneLevel * std::sin(kTwoPi * hz * t); }

// The chord for `seconds`, as WAV and as Ogg Vorbis.
void WriteChord(const std::string &wav, const std::string &ogg, double seconds) {
    WriteWav(wav, seconds, Chord);
    std::string why;
    if (!testfiles::RunToEnd("filesrc location=\"" + wav + "\" ! wavparse ! audioconvert ! vorbisenc quality=0.4 "
                             "! oggmux ! filesink location=\"" + ogg + "\"",
                             std::chrono::seconds(120), &why))
        throw std::runtime_error("cannot encode " + ogg + ": " + why);
}

}  // namespace

SoundFiles MakeSoundFiles() {
    gst_init(nullptr, nullptr);
    std::string folder = (std::filesystem::temp_directory_path() / "chanplay-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a temporary folder");
    SoundFiles f;
    f.folder = folder;
    f.wav = folder + "/chord.wav";
    f.ogg = folder + "/chord.ogg";
    f.tone = folder + "/tone.wav";
    f.lead100 = folder + "/lead100.wav";
    f.blip = folder + "/blip.wav";
    f.restart = folder + "/restart.wav";
    // As long as the store keeps (8 MiB of float stereo, 21.8 s), so that
    // eight at once play from memory, as a game's sounds do.
    WriteChord(f.wav, f.ogg, 21.7);
    for (auto [wav, ogg, name, seconds] : {std::tuple{&f.newWav, &f.newOgg, "new", 2.0},
                                           std::tuple{&f.storedWav, &f.storedOgg, "stored", 10.0},
                                           std::tuple{&f.longWav, &f.longOgg, "long", 60.0}}) {
        *wav = folder + "/" + name + ".wav";
        *ogg = folder + "/" + name + ".ogg";
        WriteChord(*wav, *ogg, seconds);
    }
    // 2 s of float stereo is 0.73 MiB in the store (0.37 as 16-bit): 200 of
    // them are more than its 64 MiB either way.
    for (int k = 0; k < 200; ++k) {
        f.soak.push_back(folder + "/soak" + std::to_string(k) + ".wav");
        const double hz = 300.0 + 10.0 * k;
        WriteWav(f.soak.back(), 2, [hz](double t) { return Tone(t, hz); });
    }
    WriteWav(f.tone, 1.5, [](double t) { return Tone(t); });
    WriteWav(f.lead100, 1.6, [](double t) { return t < 0.1 ? 0.0 : Tone(t - 0.1, SoundFiles::kLeadHz); });
    WriteWav(f.blip, 0.03, [](double t) { return Tone(t); });
    WriteWav(f.restart, 0.25, [](double t) { return Tone(t); });
    for (std::size_t k = 0; k < 8; ++k) {
        f.gapTones.push_back(folder + "/gap" + std::to_string(k) + ".wav");
        const double hz = SoundFiles::GapHz(k);
        WriteWav(f.gapTones.back(), 12, [hz](double t) { return SoundFiles::kGapLevel * std::sin(kTwoPi * hz * t); });
    }
    return f;
}

void RemoveSoundFiles(const SoundFiles &files) {
    if (files.folder.empty()) return;
    // With an error code remove_all reports a failure there and not by throwing, so a file that
    // cannot be deleted does not end the run.
    std::error_code ignored;
    std::filesystem::remove_all(files.folder, ignored);
}
