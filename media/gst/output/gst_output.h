// Where the Linux adapter's graphs send their sound: one stream for the
// whole library, fed by the mixer. It is opened when the library starts;
// one that goes away (or a better kind that comes up) is opened again in
// the background, never on a start's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer.h"
#include "ranked_mutex.h"
#include "gst_stream.h"

namespace media::gst {

class Output : public std::enable_shared_from_this<Output> {
public:
    using Clock = std::chrono::steady_clock;

    // Tries `kinds` in order, the first that opens being used; while a later
    // one plays, the earlier ones are looked at again once a second.
    explicit Output(std::vector<StreamMaker> kinds, std::shared_ptr<MixerTap> tap = nullptr);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // For a start: the mixer of an open stream that plays, or null at once
    // (nothing reachable, a stream gone or stalled), never waiting for the
    // output. An output never opened before is opened now, as the library's
    // start opens it. Each stream has a mixer of its own: the voices of one
    // that went away are lost with it.
    std::shared_ptr<Mixer> Ready();
    // The library starts: opens the stream now if it is not open (bounded:
    // about a second for each kind, and no later kind once one was reached
    // but did not answer), and from then on keeps trying in the background,
    // once a second, while none is open or a better kind may be. A stream
    // that goes away wakes the background at once.
    void Refresh();
    // The library ends: what the stream holds is played out (within a
    // bound), then it closes; the background attempts end.
    void Close();

private:
    struct Opened {
        std::shared_ptr<Mixer> mixer;
        // Plays mixer: declared after it, so destroyed before it. Never
        // assigned over while it holds a stream (members go in order).
        std::unique_ptr<Stream> stream;
        size_t kind = 0;
    };
    // Opens the first of kinds [first, last) that opens by `deadline`; no lock held.
    Opened OpenFrom(size_t first, size_t last, Clock::time_point deadline) const;
    // lock_ held: `opened` becomes the stream; the one it replaces is handed back, lost.
    Opened Install(Opened opened);
    bool Playing() const;  // lock_ held
    bool Wanted() const;   // lock_ held: nothing plays, or a better kind may
    void OpenNow();        // lock_ not held
    void StartRetries();   // lock_ held
    struct Wake;
    static void Retry(const std::weak_ptr<Output> &weak, const std::shared_ptr<Wake> &wake);
    void Attempt(Clock::time_point &next);  // no lock held; `next` moves on when it tries

    // Wakes the background thread: a mixer whose stream went away tells it
    // from the stream's thread, under the stream's own locks, so its lock is
    // taken last of all and nothing is taken under it.
    struct Wake {
        RankedMutex<LockRank::kOutputWake> lock;
        std::condition_variable_any changed;
        bool due = false;
        void Poke();
    };

    const std::vector<StreamMaker> kinds_;
    const std::shared_ptr<MixerTap> tap_;
    // Lock order: openLock_ before lock_, wake_->lock after both (and after
    // a stream's). openLock_ is held by whoever opens a stream (the
    // library's start, the background attempt), one at a time; lock_ guards
    // what follows and is never held while a stream opens.
    RankedMutex<LockRank::kOutputOpen> openLock_;
    mutable RankedMutex<LockRank::kOutput> lock_;
    std::condition_variable_any changed_;
    Opened current_;
    bool started_ = false;   // between Refresh (or a first use) and Close
    bool opened_ = false;    // an open was tried since the output was made
    bool retrying_ = false;  // the background thread runs: from the first open to Close
    const std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();  // shared with the mixers, which may outlive this
};

// The machine's sound server (PulseAudio, or PipeWire's PulseAudio
// service) or, without one, its ALSA device; never JACK, never a silent
// stand-in.
std::shared_ptr<Output> SystemOutput();

// The output graphs built now use: the system output as the library ships
// (gst_output_choice.cpp); tests link a choice of their own.
std::shared_ptr<Output> CurrentOutput();

}  // namespace media::gst
