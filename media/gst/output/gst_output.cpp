#include "gst_output.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace media::gst {

namespace {

// How long one kind of output may take to open.
constexpr auto kOpenLimit = std::chrono::milliseconds(1000);
// While a later kind plays, how often a start looks again at the earlier ones.
constexpr auto kLookAgain = std::chrono::seconds(1);
// At close, how long the stream may take to play out what it holds.
constexpr auto kDrainLimit = std::chrono::milliseconds(200);
constexpr auto kDrainPoll = std::chrono::milliseconds(1);

}  // namespace

Output::Output(std::vector<StreamMaker> kinds, std::shared_ptr<MixerTap> tap)
    : kinds_(std::move(kinds)), tap_(std::move(tap)) {}

Output::~Output() { Close(); }

void Output::Drop() {
    stream_.reset();
    if (mixer_) mixer_->Lose();
    mixer_.reset();
}

bool Output::OpenFrom(size_t first, size_t last, Clock::time_point deadline) {
    for (size_t kind = first; kind < last && Clock::now() < deadline; ++kind) {
        auto mixer = std::make_shared<Mixer>(tap_);
        auto stream = kinds_[kind]();
        if (!stream) continue;
        if (!stream->Open(*mixer, std::min(deadline, Clock::now() + kOpenLimit))) continue;
        Drop();
        mixer_ = std::move(mixer);
        stream_ = std::move(stream);
        kind_ = kind;
        return true;
    }
    return false;
}

std::shared_ptr<Mixer> Output::Ready(Clock::time_point deadline) {
    std::lock_guard lock(lock_);
    const auto now = Clock::now();
    if (stream_ && stream_->alive()) {
        if (kind_ > 0 && now - lookedAt_ >= kLookAgain) {
            lookedAt_ = now;
            OpenFrom(0, kind_, deadline);
        }
        // A stalled server: nothing started now could be heard, and a start
        // that waited would hold a pipeline for nothing. The stream itself
        // tells when the server plays again.
        if (!stream_->answering()) return nullptr;
        return mixer_;
    }
    Drop();
    lookedAt_ = now;
    OpenFrom(0, kinds_.size(), deadline);
    return mixer_;
}

void Output::Refresh() {
    std::lock_guard lock(lock_);
    if (stream_ && stream_->alive()) return;
    Drop();
    lookedAt_ = Clock::now();
    OpenFrom(0, kinds_.size(), lookedAt_ + kOpenLimit * static_cast<int>(kinds_.size()));
}

void Output::Close() {
    std::lock_guard lock(lock_);
    if (stream_ && stream_->alive()) {
        // The last sound (a stop's fade) is heard whole.
        const auto limit = Clock::now() + kDrainLimit;
        while (stream_->alive() && mixer_->Heard() < mixer_->audibleEnd() && Clock::now() < limit)
            std::this_thread::sleep_for(kDrainPoll);
    }
    Drop();
}

std::shared_ptr<Output> SystemOutput() {
    return std::make_shared<Output>(std::vector<StreamMaker>{MakeServerStream, MakeAlsaStream});
}

}  // namespace media::gst
