/*
 * Computes the test sounds sample by sample, writes them as WAV files into a fresh temporary
 * folder and encodes one of them to Ogg with GStreamer. Each sound is a function of time in
 * seconds, which WriteWav samples at the common rate. The chord's WAV must be written before the
 * pipeline that reads it runs. The returned paths all lie in the one folder, which
 * RemoveSoundFiles later deletes whole.
 */
#include "sound_files.h"

#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>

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

}  // namespace

SoundFiles MakeSoundFiles() {
    gst_init(nullptr, nullptr);
    std::string folder = (std::filesystem::temp_directory_path() / "chanplay-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the folder has its real name only after
    // this call and the paths must be built later.
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a temporary folder");
    SoundFiles f;
    f.folder = folder;
    f.wav = folder + "/chord.wav";
    f.ogg = folder + "/chord.ogg";
    f.tone = folder + "/tone.wav";
    f.lead100 = folder + "/lead100.wav";
    f.blip = folder + "/blip.wav";
    WriteWav(f.wav, 25, Chord);
    std::string why;
    if (!testfiles::RunToEnd("filesrc location=\"" + f.wav + "\" ! wavparse ! audioconvert ! vorbisenc quality=0.4 "
                             "! oggmux ! filesink location=\"" + f.ogg + "\"",
                             std::chrono::seconds(120), &why))
        throw std::runtime_error("cannot encode the Ogg file: " + why);
    // The lambda is needed because WriteWav calls its sound with one argument, and a default
    // argument is lost when a function is passed on.
    WriteWav(f.tone, 1.5, [](double t) { return Tone(t); });
    // The first 4800 frames are exact zeros. Subtracting 0.1 starts the sine at phase zero when
    // the silence ends, leaving 1.5 s of tone.
    WriteWav(f.lead100, 1.6, [](double t) { return t < 0.1 ? 0.0 : Tone(t - 0.1, SoundFiles::kLeadHz); });
    WriteWav(f.blip, 0.03, [](double t) { return Tone(t); });
    for (std::size_t k = 0; k < 8; ++k) {
        f.gapTones.push_back(folder + "/gap" + std::to_string(k) + ".wav");
        const double hz = SoundFiles::GapHz(k);
        // Eight of these at a level of 0.1 add up to at most 0.8, so playing all at once does not
        // clip.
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
