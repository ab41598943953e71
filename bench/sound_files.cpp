#include "sound_files.h"

#include <gst/gst.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBits = 16;

void PutLe(std::ofstream &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A chord with a slow swell: something an encoder has to work on, unlike silence.
void WriteWav(const std::string &path, double seconds) {
    const auto frames = static_cast<uint32_t>(seconds * kRate);
    const uint32_t dataBytes = frames * kChannels * (kBits / 8);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    PutLe(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, kChannels, 2);
    PutLe(out, kRate, 4);
    PutLe(out, kRate * kChannels * (kBits / 8), 4);
    PutLe(out, kChannels * (kBits / 8), 2);
    PutLe(out, kBits, 2);
    out.write("data", 4);
    PutLe(out, dataBytes, 4);
    constexpr double kTwoPi = 2 * std::numbers::pi;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double swell = 0.6 + 0.4 * std::sin(kTwoPi * 0.5 * t);
        const double left = std::sin(kTwoPi * 440 * t) + 0.5 * std::sin(kTwoPi * 660 * t);
        const double right = std::sin(kTwoPi * 554.37 * t) + 0.3 * std::sin(kTwoPi * 1320 * t);
        for (double v : {left, right}) {
            const auto sample = static_cast<int16_t>(std::lround(v * swell * 0.6 * 32767 / 1.5));
            PutLe(out, static_cast<uint16_t>(sample), 2);
        }
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Runs a launch line to its end.
void Encode(const std::string &line) {
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(line.c_str(), &error);
    if (!pipeline) {
        std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot build encoder: " + why);
    }
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok) throw std::runtime_error("encoding failed: " + line);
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
