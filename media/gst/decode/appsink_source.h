// A streaming decoder's sound, as a voice reads it: the buffers a
// pipeline's appsink holds, in the mixer's format or as 16-bit samples at
// its rate (widened here, a piece at a time), taken without waiting.
#pragma once

#include <gst/gst.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "voice_source.h"

namespace media::gst {

class AppsinkSource final : public VoiceSource {
public:
    // Holds a reference to `appsink`. `ended` is set once the sound's end
    // reached the appsink (whose own end flag may still be the last
    // file's); `cut` once what is read from the file can no longer be
    // trusted (it changed under the decoder, or the pipeline failed):
    // nothing more is taken then.
    AppsinkSource(GstElement *appsink, std::shared_ptr<const std::atomic<bool>> ended,
                  std::shared_ptr<const std::atomic<bool>> cut);
    ~AppsinkSource() override;

    const float *Next(int max, int *frames) noexcept override;
    bool Exhausted() const noexcept override { return exhausted_; }

private:
    bool Pull() noexcept;
    void Drop() noexcept;
    // Whether the sample's caps say 16-bit; remembered while they stay the same.
    bool Narrow(GstSample *sample) noexcept;

    // Frames of 16-bit sound widened at a time.
    static constexpr size_t kWideFrames = 512;

    GstElement *const sink_;
    const std::shared_ptr<const std::atomic<bool>> ended_;
    const std::shared_ptr<const std::atomic<bool>> cut_;
    // The mixer thread's own.
    bool exhausted_ = false;
    GstSample *sample_ = nullptr;
    GstBuffer *buffer_ = nullptr;
    GstMapInfo map_{};
    const float *samples_ = nullptr;  // the mapped buffer's, or a copy where it is not aligned
    std::vector<float> aligned_;
    bool narrow_ = false;  // the mapped buffer holds 16-bit samples
    GstCaps *caps_ = nullptr;  // the last caps looked at
    bool capsNarrow_ = false;
    std::array<float, kWideFrames * 2> wide_{};
    size_t offset_ = 0;  // frames of the mapped buffer already taken
    size_t frames_ = 0;
};

}  // namespace media::gst
