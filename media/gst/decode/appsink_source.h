// A streaming decoder's sound, as a voice reads it: the buffers a
// pipeline's appsink holds, already in the mixer's format, taken without
// waiting.
#pragma once

#include <gst/gst.h>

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
    size_t offset_ = 0;  // frames of the mapped buffer already taken
    size_t frames_ = 0;
};

}  // namespace media::gst
