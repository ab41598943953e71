#include "gst_output.h"

#include "gst_thread.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace media::gst {

namespace {

// How long one kind of output may take to open.
constexpr auto kOpenLimit = std::chrono::milliseconds(1000);
// How often the background looks again: for a stream that went away, or
// for an earlier kind while a later one plays.
constexpr auto kLookAgain = std::chrono::seconds(1);
// At close, how long the stream may take to play out what it holds, and
// how long a background attempt under way is waited for.
constexpr auto kDrainLimit = std::chrono::milliseconds(200);
constexpr auto kDrainPoll = std::chrono::milliseconds(1);
constexpr auto kRetryWait = std::chrono::milliseconds(100);

}  // namespace

Output::Output(std::vector<StreamMaker> kinds, std::shared_ptr<MixerTap> tap)
    : kinds_(std::move(kinds)), tap_(std::move(tap)) {}

Output::~Output() { Close(); }

Output::Opened Output::OpenFrom(size_t first, size_t last, Clock::time_point deadline) const {
    for (size_t kind = first; kind < last && Clock::now() < deadline; ++kind) {
        Opened opened{std::make_shared<Mixer>(tap_), kinds_[kind](), kind};
        if (!opened.stream) continue;
        if (opened.stream->Open(*opened.mixer, std::min(deadline, Clock::now() + kOpenLimit))) return opened;
    }
    return {};
}

Output::Opened Output::Install(Opened opened) {
    Opened old = std::move(current_);
    current_ = std::move(opened);
    if (old.mixer) old.mixer->Lose();
    return old;
}

bool Output::Playing() const { return current_.stream && current_.stream->alive(); }

bool Output::Wanted() const { return !Playing() || current_.kind > 0; }

void Output::OpenNow() {
    std::lock_guard opening(openLock_);
    {
        std::lock_guard lock(lock_);
        opened_ = started_ = true;
        if (Playing()) return;
    }
    Opened opened = OpenFrom(0, kinds_.size(), Clock::now() + kOpenLimit * static_cast<int>(kinds_.size()));
    Opened old;
    {
        std::lock_guard lock(lock_);
        old = Install(std::move(opened));
        if (Wanted()) StartRetries();
    }
}

void Output::StartRetries() {
    if (retrying_ || !started_) return;
    // No thread to be had: the next start or m_Init tries again.
    retrying_ = StartThread([self = shared_from_this()] { self->Retry(); });
}

void Output::Retry() {
    std::unique_lock lock(lock_);
    auto next = Clock::now();
    while (started_ && Wanted()) {
        changed_.wait_until(lock, next, [this] { return !started_; });
        if (!started_ || !Wanted()) break;
        next = Clock::now() + kLookAgain;
        const size_t last = Playing() ? current_.kind : kinds_.size();
        lock.unlock();
        Opened old;
        {
            std::lock_guard opening(openLock_);
            Opened opened = OpenFrom(0, last, Clock::now() + kOpenLimit * static_cast<int>(last));
            lock.lock();
            // What was opened meanwhile by the library's start, or once it ended, stays.
            if (opened.stream && started_ && (!Playing() || opened.kind < current_.kind))
                old = Install(std::move(opened));
            else
                old = std::move(opened);
            lock.unlock();
        }
        // Closed outside the lock, the stream before the mixer it plays.
        old.stream.reset();
        old.mixer.reset();
        lock.lock();
    }
    retrying_ = false;
    changed_.notify_all();
}

std::shared_ptr<Mixer> Output::Ready() {
    {
        std::lock_guard lock(lock_);
        if (opened_) {
            started_ = true;
            if (!Playing() || current_.kind > 0) StartRetries();
            // A stalled server: nothing started now could be heard. The
            // stream itself tells when the server plays again.
            if (!Playing() || !current_.stream->answering()) return nullptr;
            return current_.mixer;
        }
    }
    OpenNow();
    std::lock_guard lock(lock_);
    return Playing() && current_.stream->answering() ? current_.mixer : nullptr;
}

void Output::Refresh() { OpenNow(); }

void Output::Close() {
    Opened old;
    {
        std::unique_lock lock(lock_);
        started_ = false;
        changed_.notify_all();
        // An attempt under way may be in a server's connect: waited for a little, then left to end alone.
        changed_.wait_for(lock, kRetryWait, [this] { return !retrying_; });
        if (Playing()) {
            // The last sound (a stop's fade) is heard whole.
            const auto limit = Clock::now() + kDrainLimit;
            while (Playing() && current_.mixer->Heard() < current_.mixer->audibleEnd() && Clock::now() < limit) {
                lock.unlock();
                std::this_thread::sleep_for(kDrainPoll);
                lock.lock();
            }
            if (Playing()) current_.stream->Drain(limit);
        }
        old = Install({});
    }
}

std::shared_ptr<Output> SystemOutput() {
    return std::make_shared<Output>(std::vector<StreamMaker>{MakeServerStream, MakeAlsaStream});
}

}  // namespace media::gst
