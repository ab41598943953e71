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

Output::~Output() {
    {
        // The background holds this while it tries: it is not trying now.
        std::lock_guard lock(lock_);
        retrying_ = false;
    }
    Close();
}

Output::Opened Output::OpenFrom(size_t first, size_t last, Clock::time_point deadline) const {
    for (size_t kind = first; kind < last && Clock::now() < deadline; ++kind) {
        Opened opened{std::make_shared<Mixer>(tap_, [wake = wake_] { wake->Poke(); }), kinds_[kind](), kind};
        if (!opened.stream) continue;
        if (opened.stream->Open(*opened.mixer, std::min(deadline, Clock::now() + kOpenLimit))) return opened;
        if (opened.stream->unanswered()) break;  // waited for, not gone around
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
        StartRetries();
        if (Playing()) return;
    }
    Opened opened = OpenFrom(0, kinds_.size(), Clock::now() + kOpenLimit * static_cast<int>(kinds_.size()));
    Opened old;
    {
        std::lock_guard lock(lock_);
        old = Install(std::move(opened));
    }
}

void Output::Wake::Poke() {
    {
        std::lock_guard hold(lock);
        due = true;
    }
    changed.notify_all();
}

void Output::StartRetries() {
    if (retrying_ || !started_) return;
    // No thread to be had: the next start or m_Init tries again.
    retrying_ = StartThread([weak = weak_from_this(), wake = wake_] { Retry(weak, wake); });
}

// Lives until Close, or until the output is let go of (it holds it only
// while it looks and tries). While a stream plays and no better kind may
// come, it sleeps until a stream goes away; otherwise it tries once a
// second, the first try as soon as the stream is found gone.
void Output::Retry(const std::weak_ptr<Output> &weak, const std::shared_ptr<Wake> &wake) {
    auto next = Clock::now();
    for (;;) {
        bool wanted = false;
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->lock_);
            if (!self->started_) {
                self->retrying_ = false;
                self->changed_.notify_all();
                return;
            }
            wanted = self->Wanted();
        } else {
            return;
        }
        {
            std::unique_lock woken(wake->lock);
            if (wanted)
                wake->changed.wait_until(woken, next, [&] { return wake->due; });
            else
                wake->changed.wait(woken, [&] { return wake->due; });
            wake->due = false;
        }
        if (const auto self = weak.lock()) self->Attempt(next);
    }
}

void Output::Attempt(Clock::time_point &next) {
    Opened old;
    {
        std::lock_guard opening(openLock_);
        std::unique_lock lock(lock_);
        // Looked at once the library's start (or another attempt) is done opening.
        if (!started_ || !Wanted() || Clock::now() < next) return;
        next = Clock::now() + kLookAgain;
        const size_t last = Playing() ? current_.kind : kinds_.size();
        lock.unlock();
        Opened opened = OpenFrom(0, last, Clock::now() + kOpenLimit * static_cast<int>(last));
        lock.lock();
        // What was opened after the library's start ended stays closed.
        if (opened.stream && started_ && (!Playing() || opened.kind < current_.kind))
            old = Install(std::move(opened));
        else
            old = std::move(opened);
    }
    // Closed outside the locks, the stream before the mixer it plays.
    old.stream.reset();
    old.mixer.reset();
}

std::shared_ptr<Mixer> Output::Ready() {
    {
        std::lock_guard lock(lock_);
        if (opened_) {
            started_ = true;
            StartRetries();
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
        wake_->Poke();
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
