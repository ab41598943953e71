#include "appsink_source.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mixer.h"

namespace media::gst {

AppsinkSource::AppsinkSource(GstElement *appsink, std::shared_ptr<const std::atomic<bool>> ended,
                             std::shared_ptr<const std::atomic<bool>> cut)
    : sink_(GST_ELEMENT(gst_object_ref(appsink))), ended_(std::move(ended)), cut_(std::move(cut)) {}

AppsinkSource::~AppsinkSource() {
    Drop();
    if (caps_) gst_caps_unref(caps_);
    gst_object_unref(sink_);
}

bool AppsinkSource::Narrow(GstSample *sample) noexcept {
    GstCaps *caps = gst_sample_get_caps(sample);
    if (caps != caps_) {
        if (caps_) gst_caps_unref(caps_);
        caps_ = caps ? gst_caps_ref(caps) : nullptr;
        const GstStructure *s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        capsNarrow_ = s && g_strcmp0(gst_structure_get_string(s, "format"), GST_AUDIO_NE(S16)) == 0;
    }
    return capsNarrow_;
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
    narrow_ = Narrow(sample);
    if (narrow_) {
        frames_ = map_.size / (sizeof(int16_t) * static_cast<size_t>(kMixFormat.channels));
        return true;
    }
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
    const size_t channels = static_cast<size_t>(kMixFormat.channels);
    if (narrow_) {
        const size_t n = std::min({frames_ - offset_, static_cast<size_t>(max), kWideFrames});
        const auto *from = map_.data + offset_ * channels * sizeof(int16_t);
        for (size_t i = 0; i < n * channels; ++i) {
            int16_t v;
            std::memcpy(&v, from + i * sizeof v, sizeof v);  // a damaged WAV may cut it at an odd offset
            wide_[i] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
        offset_ += n;
        *frames = static_cast<int>(n);
        return wide_.data();
    }
    const size_t n = std::min(frames_ - offset_, static_cast<size_t>(max));
    const float *at = samples_ + offset_ * channels;
    offset_ += n;
    *frames = static_cast<int>(n);
    return at;
}

}  // namespace media::gst
