// The ALSA device's stream, where no sound server answers: a thread of its
// own writes the mix to the device (alsa_device.h) a period at a time.
//
// The device is opened, closed and reopened by that thread alone, since a
// plugin's server can hold those calls up: callers wait for it with a
// deadline and then leave it. It is closed after the same rest as the
// server stream's cork and opened again by the next start. It is given up,
// and its voices lost, when the device fails or takes nothing for half a
// second: what the device tells, never a guess from silence.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <memory>
#include <mutex>

#include "alsa_device.h"
#include "gst_stream.h"
#include "gst_thread.h"

namespace media::gst {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = kMixFormat.rate;
constexpr int kChannels = kMixFormat.channels;
constexpr int kRestSeconds = 2;
constexpr auto kNoProgress = std::chrono::milliseconds(500);
constexpr int kWaitMs = 50;
// How long the stream waits for its thread to end when it closes.
constexpr auto kEndLimit = std::chrono::seconds(1);
constexpr int kMaxBlock = 4096;

// What the stream and its thread share; the thread may outlive the stream
// (stuck in a device), so it holds this and never the stream.
struct Shared {
    RankedMutex<LockRank::kStream> lock;  // after the mixer's waker lock, before the mixer's own
    std::condition_variable_any changed;
    Mixer *mixer = nullptr;  // null once the stream closed: the thread ends
    enum { kOpening, kPlaying, kFailed } phase = kOpening;
    bool woken = false;
    bool ended = false;
    std::atomic<bool> alive{false};
};

class Player {
public:
    explicit Player(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void Run() {
        // What ALSA and its plugins say goes nowhere, on this thread alone
        // (the host's own use of ALSA keeps its handler): a library does not
        // write to its host's stderr, and a failure is told by the result.
        snd_lib_error_set_local(Quiet);
        const bool opened = device_.Open(kRate, kChannels);
        {
            std::lock_guard lock(shared_->lock);
            if (opened && shared_->mixer) {
                shared_->phase = Shared::kPlaying;
                shared_->alive.store(true);
            } else {
                shared_->phase = Shared::kFailed;
            }
            shared_->changed.notify_all();
        }
        if (opened) Play();
        device_.Close();
        std::lock_guard lock(shared_->lock);
        shared_->ended = true;
        shared_->changed.notify_all();
    }

private:
    static void Quiet(const char *, int, const char *, int, const char *, va_list) {}

    void Play() {
        lastProgress_ = Clock::now();
        for (;;) {
            if (pending_ == 0) {
                const int64_t room = device_.Room();
                if (room < 0) return Fail();
                if (room < device_.period()) {
                    if (!Await()) return;
                    continue;
                }
                std::unique_lock lock(shared_->lock);
                if (!shared_->mixer) return;
                // A start since the last period (woken) is mixed now, even if the mixer saw no voice yet.
                if (!shared_->woken && shared_->mixer->Resting(static_cast<int64_t>(kRestSeconds) * kRate)) {
                    lock.unlock();
                    if (!Rest()) return;
                    continue;
                }
                shared_->woken = false;
                pending_ = static_cast<int>(std::min<int64_t>(room, kMaxBlock));
                offset_ = 0;
                shared_->mixer->Mix(block_.data(), pending_);
            }
            int taken = 0;
            switch (device_.Write(block_.data() + static_cast<size_t>(offset_) * kChannels, pending_, taken)) {
            case AlsaDevice::Result::kLost:
                return Fail();
            case AlsaDevice::Result::kBusy:
                if (!Await()) return;
                continue;
            case AlsaDevice::Result::kDone:
                break;
            }
            pending_ -= taken;
            offset_ += taken;
            written_ += taken;
            Report(true);
        }
    }

    // Waits for room; false when the thread is to end.
    bool Await() {
        if (device_.Wait(kWaitMs) == AlsaDevice::Result::kLost) {
            Fail();
            return false;
        }
        if (Clock::now() - lastProgress_ > kNoProgress) {
            Fail();
            return false;
        }
        std::lock_guard lock(shared_->lock);
        return shared_->mixer != nullptr;
    }

    // What the device has played, as of now. More than at the last report,
    // with no underrun between (which empties it without playing), is progress.
    void Report(bool moving) {
        const int64_t queued = moving ? device_.Queued() : 0;
        if (queued < 0) return;
        const int64_t played = written_ - queued;
        const uint64_t underruns = device_.underruns();
        if (played > lastPlayed_ && underruns == lastUnderruns_) lastProgress_ = Clock::now();
        lastPlayed_ = played;
        lastUnderruns_ = underruns;
        std::lock_guard lock(shared_->lock);
        if (shared_->mixer) shared_->mixer->Played(played, Clock::now(), moving);
    }

    // Nothing to hear: the device is closed until a start wakes the stream,
    // then opened again. False when the thread is to end.
    bool Rest() {
        device_.Close();
        Report(false);
        {
            std::unique_lock lock(shared_->lock);
            shared_->changed.wait(lock, [this] { return shared_->woken || !shared_->mixer; });
            if (!shared_->mixer) return false;
        }
        if (!device_.Open(kRate, kChannels)) {
            Fail();
            return false;
        }
        lastProgress_ = Clock::now();
        lastUnderruns_ = 0;
        return true;
    }

    // The device went away: its voices will not be heard.
    void Fail() {
        std::lock_guard lock(shared_->lock);
        shared_->alive.store(false);
        if (shared_->mixer) shared_->mixer->Lose();
    }

    const std::shared_ptr<Shared> shared_;
    AlsaDevice device_;
    std::array<float, kMaxBlock * kChannels> block_{};
    int pending_ = 0;  // frames of block_ mixed but not yet taken, from offset_
    int offset_ = 0;
    int64_t written_ = 0;  // frames the device took since the mixer began
    int64_t lastPlayed_ = 0;  // at the last report
    uint64_t lastUnderruns_ = 0;
    Clock::time_point lastProgress_;
};

class AlsaStream final : public Stream {
public:
    ~AlsaStream() override {
        if (!mixer_) return;
        mixer_->SetWaker(nullptr);
        std::unique_lock lock(shared_->lock);
        shared_->mixer = nullptr;
        shared_->alive.store(false);
        shared_->changed.notify_all();
        // The device is let go before another stream may open it. A thread
        // stuck in the device is left behind: it reaches nothing of this stream.
        if (shared_->phase == Shared::kPlaying)
            shared_->changed.wait_for(lock, kEndLimit, [this] { return shared_->ended; });
    }

    bool Open(Mixer &mixer, Clock::time_point deadline) override {
        mixer.Begin(kMixFormat);
        {
            std::lock_guard lock(shared_->lock);
            shared_->mixer = &mixer;
        }
        mixer_ = &mixer;
        std::shared_ptr<Player> player;
        try {
            player = std::make_shared<Player>(shared_);
        } catch (...) {
        }
        if (!player || !StartThread([player] { player->Run(); })) {
            // No thread to be had: nothing was started, nothing is left.
            std::lock_guard lock(shared_->lock);
            shared_->mixer = nullptr;
            shared_->ended = true;
            return false;
        }
        std::unique_lock lock(shared_->lock);
        if (!shared_->changed.wait_until(lock, deadline, [this] { return shared_->phase != Shared::kOpening; }) ||
            shared_->phase != Shared::kPlaying)
            return false;  // the destructor lets the thread go
        lock.unlock();
        mixer.SetWaker([shared = shared_] {
            std::lock_guard hold(shared->lock);
            shared->woken = true;
            shared->changed.notify_all();
        });
        return true;
    }

    bool alive() const override { return shared_->alive.load(); }

private:
    const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    Mixer *mixer_ = nullptr;
};

}  // namespace

std::unique_ptr<Stream> MakeAlsaStream() { return std::make_unique<AlsaStream>(); }

}  // namespace media::gst
