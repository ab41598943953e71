// The framework's decoder for the store, for what libsndfile does not read
// well (MP3 above all):
//   filesrc ! decodebin ! audioconvert ! audioresample ! appsink
// pulled front to back by whoever decodes. Every read of the file is
// checked against what it was when opened.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "sound_decoder.h"

namespace media::gst {

class GstSoundDecoder final : public SoundDecoder {
public:
    using Clock = std::chrono::steady_clock;

    // Null where the framework finds no sound in the file by `deadline`.
    static std::unique_ptr<GstSoundDecoder> Open(const OpenedFile &file, Clock::time_point deadline);
    ~GstSoundDecoder() override;
    GstSoundDecoder(const GstSoundDecoder &) = delete;
    GstSoundDecoder &operator=(const GstSoundDecoder &) = delete;

    // The duration the framework tells, or where it cannot tell yet (MPEG
    // audio without a length header), the longest the file's size allows
    // at its format's lowest bitrate; -1 where neither is known.
    int64_t expectedFrames() const override { return expected_; }
    bool estimated() const override { return true; }
    Result Read(float *out, int64_t room, int64_t *frames) override;

    struct Shared;  // what the framework's threads see

private:
    GstSoundDecoder() = default;
    bool Pull(GstClockTime wait);
    void Drop();

    std::shared_ptr<Shared> shared_;
    GstElement *pipeline_ = nullptr;
    GstElement *sink_ = nullptr;
    int64_t expected_ = -1;
    Clock::time_point lastSound_{};
    GstSample *sample_ = nullptr;
    GstBuffer *buffer_ = nullptr;
    GstMapInfo map_{};
    size_t at_ = 0, frames_ = 0;  // frames of the mapped buffer handed out, and in it
};

}  // namespace media::gst
