#include "appsink_source.h"

#include <gst/app/gstappsink.h>

#include <cstdint>
#include <cstring>

#include "mixer.h"

namespace media::gst {

AppsinkSource::AppsinkSource(GstElement *appsink, std::shared_ptr<const std::atomic<bool>> ended,
                             std::shared_ptr<const std::atomic<bool>> cut)
    : sink_(GST_ELEMENT(gst_object_ref(appsink))), ended_(std::move(ended)), cut_(std::move(cut)) {}

AppsinkSource::~AppsinkSource() {
    Drop();
    gst_object_unref(sink_);
}

void AppsinkSource::Drop() noexcept {
    if (buffer_) gst_buffer_unmap(buffer_, &map_);
    if (sample_) gst_sample_unref(sample_);
    sample_ = nullptr;
    buffer_ = nullptr;
    offset_ = frames_ = 0;
}

// The next buffer, if one is ready now.
bool AppsinkSource::Pull() noexcept {
    Drop();
    // The end is read before the pull: the appsink is told of it only after its last buffer.
    const bool ended = ended_->load(std::memory_order_acquire);
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0);
    if (!sample) {
        exhausted_ = ended;
        return false;
    }
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_buffer_map(buffer, &map_, GST_MAP_READ)) {
        gst_sample_unref(sample);
        return true;  // nothing in it: try the next
    }
    sample_ = sample;
    buffer_ = buffer;
    samples_ = reinterpret_cast<const float *>(map_.data);
    frames_ = map_.size / (sizeof(float) * static_cast<size_t>(kMixFormat.channels));
    // A buffer cut from a file at an odd offset (a damaged WAV) is not
    // aligned for floats: taken through a copy.
    if (reinterpret_cast<uintptr_t>(map_.data) % alignof(float) != 0) {
        try {
            aligned_.resize(map_.size / sizeof(float));
        } catch (...) {
            Drop();  // no room for the copy: this buffer is skipped
            return true;
        }
        std::memcpy(aligned_.data(), map_.data, aligned_.size() * sizeof(float));
        samples_ = aligned_.data();
    }
    return true;
}

const float *AppsinkSource::Next(int max, int *frames) noexcept {
    *frames = 0;
    if (cut_->load(std::memory_order_acquire)) {
        exhausted_ = true;
        return nullptr;
    }
    while (offset_ >= frames_) {
        if (!Pull()) return nullptr;
    }
    const size_t n = std::min(frames_ - offset_, static_cast<size_t>(max));
    const float *at = samples_ + offset_ * static_cast<size_t>(kMixFormat.channels);
    offset_ += n;
    *frames = static_cast<int>(n);
    return at;
}

}  // namespace media::gst
