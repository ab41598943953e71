#include "stored_sound.h"

#include <algorithm>

#include "mixer.h"

namespace media::gst {

StoredSound::StoredSound(FileIdentity id, int64_t expected, int64_t capacity)
    : identity(id), expected_(expected), capacity_(capacity), samples_(new float[static_cast<size_t>(capacity) * 2]) {}

size_t StoredSound::bytes() const {
    // Pages never written are never touched: an estimate's room beyond the sound costs nothing once done.
    return static_cast<size_t>(done() ? ready() : capacity_) * 2 * sizeof(float);
}

void StoredSound::Leave() {
    if (listeners_.fetch_sub(1, std::memory_order_acq_rel) == 1 && !done())
        abandoned_.store(true, std::memory_order_release);
}

StoredSource::StoredSource(std::shared_ptr<StoredSound> sound) : sound_(std::move(sound)) { sound_->Listen(); }

void StoredSource::Abandon() noexcept {
    if (!left_.exchange(true)) sound_->Leave();
}

int64_t StoredSource::Length() const noexcept {
    // Once done, what was decoded; until then what the header said.
    return sound_->done() ? sound_->ready() : std::max(sound_->expected(), sound_->ready());
}

const float *StoredSource::Next(int max, int *frames) noexcept {
    // Done is read before ready: a decoder commits its last frames before it says it is done.
    const bool done = sound_->done();
    const int64_t ready = sound_->ready();
    const int64_t n = std::min<int64_t>(ready - at_, max);
    if (n <= 0) {
        *frames = 0;
        exhausted_ = done;
        return nullptr;
    }
    const float *from = sound_->samples() + at_ * kMixFormat.channels;
    at_ += n;
    *frames = static_cast<int>(n);
    return from;
}

}  // namespace media::gst
