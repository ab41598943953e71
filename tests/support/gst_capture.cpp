/*
 * Copies the samples the mixer takes from each voice, so that tests can read them while the mix
 * goes on. The output and CaptureOutput share one tap, whose lock guards both the list of streams
 * and the map from voice id to list position.
 */
#include "gst_capture.h"

#include <map>

#include "null_stream.h"

namespace media::gst {

class CaptureOutput::Tap final : public MixerTap {
public:
    void Added(const Voice &voice, Format format) override {
        std::lock_guard lock(lock_);
        // Taken before the push, so the first voice gets 0; streams are never erased, so positions
        // stay valid.
        index_[voice.id()] = streams_.size();
        Stream stream;
        stream.rate = format.rate;
        stream.channels = format.channels;
        streams_.push_back(std::move(stream));
    }
    void Took(const Voice &voice, const float *samples, int frames) override {
        std::lock_guard lock(lock_);
        auto found = index_.find(voice.id());
        if (found == index_.end()) return;
        Stream &stream = streams_[found->second];
        // A frame has one sample per channel: 240 stereo frames append 480 floats.
        stream.samples.insert(stream.samples.end(), samples, samples + static_cast<size_t>(frames) * stream.channels);
    }
    void Removed(const Voice &voice) override {
        std::lock_guard lock(lock_);
        auto found = index_.find(voice.id());
        if (found == index_.end()) return;
        streams_[found->second].released = true;
        // Only the id goes; the recording stays readable at its index.
        index_.erase(found);
    }

    mutable std::mutex lock_;
    std::map<uint64_t, size_t> index_;
    std::vector<Stream> streams_;
};

CaptureOutput::CaptureOutput(NullStreamKind kind)
    : tap_(std::make_shared<Tap>()),
      output_(std::make_shared<Output>(std::vector<StreamMaker>{NullStreams(kind)}, tap_)) {}

size_t CaptureOutput::streamCount() const {
    std::lock_guard lock(tap_->lock_);
    return tap_->streams_.size();
}

CaptureOutput::Stream CaptureOutput::stream(size_t index) const {
    std::lock_guard lock(tap_->lock_);
    return index < tap_->streams_.size() ? tap_->streams_[index] : Stream{};
}

}  // namespace media::gst
