// The sound server's stream, through libpulse: a threaded main loop whose
// write callback runs the mixer. Callbacks run on the loop's thread with its
// lock held; a caller that waits for the server does so on a condition of
// its own with a deadline, never inside the loop's lock.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "gst_stream.h"
#include "ranked_mutex.h"

namespace media::gst {

namespace {

// The mixer's format whatever the sink runs at: the server converts.
constexpr int kRate = kMixFormat.rate;
constexpr int kChannels = kMixFormat.channels;

// What the server holds ahead of the ear, and how much it asks for at a
// time, in frames.
struct Buffering {
    uint32_t target;
    uint32_t request;
};
// PulseAudio: 15 / 5 ms played without a gap under full load (eight tones,
// a busy loop per core) and brought its call to ear under SDL_mixer's
// (20 ms was 1.15 x); 10 / 2.5 ms gapped.
constexpr Buffering kPulseAudio{kRate * 15 / 1000, kRate * 5 / 1000};
// PipeWire's service raises requests to a 256-frame cycle and, asked 15 / 5,
// wakes the stream every cycle. Requests above one cycle come every other
// one (half the wake-ups), and with this target the stream still holds
// 360 frames when asked, as at 15 / 5: the same margin against a late
// reply, and a start waits half a cycle more on average.
constexpr Buffering kPipeWire{976, 384};
// Nothing played for this long, the stream is corked: no wake-ups while
// idle, and the server's sink may suspend. The next start uncorks it.
constexpr int kRestSeconds = 2;
// A playing stream the server has asked nothing of for this long is stalled.
constexpr auto kStallAfter = std::chrono::milliseconds(500);

// libpulse gives an operation back, or null when it could not start one.
void Release(pa_operation *operation) {
    if (operation) pa_operation_unref(operation);
}

class ServerStream final : public Stream {
public:
    ~ServerStream() override { Close(); }

    bool Open(Mixer &mixer, Clock::time_point deadline) override {
        mixer_ = &mixer;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        {
            Locked hold(loop_);
            context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "chanplay");
            if (!context_) return false;
            pa_context_set_state_callback(context_, OnContextState, this);
            if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        }
        if (pa_threaded_mainloop_start(loop_) < 0) return false;
        if (!Answered(deadline, [this] { return phase_ != kConnecting; }) || phase_ != kConnected) return false;
        {
            Locked hold(loop_);
            pa_operation *asked = pa_context_get_server_info(context_, OnServerInfo, this);
            if (!asked) return false;
            Release(asked);
        }
        if (!Answered(deadline, [this] { return serverKnown_ || phase_ == kGone; }) || phase_ != kConnected) return false;
        return Connect(deadline);
    }

    bool alive() const override {
        std::lock_guard lock(lock_);
        return phase_ == kPlaying;
    }

    bool unanswered() const override { return unanswered_; }

    bool answering() const override {
        return corked_.load() || Clock::now() - Clock::time_point(Clock::duration(lastWrite_.load())) < kStallAfter;
    }

private:
    enum Phase { kConnecting, kConnected, kPlaying, kGone };

    struct Locked {
        using Place = LockPlace<LockRank::kServerLoop>;
        explicit Locked(pa_threaded_mainloop *held) : loop(held) {
            Place::Check();
            pa_threaded_mainloop_lock(loop);
            Place::Push();
        }
        ~Locked() {
            Place::Pop();
            pa_threaded_mainloop_unlock(loop);
        }
        pa_threaded_mainloop *loop;
    };

    template <typename Done>
    bool WaitFor(Clock::time_point deadline, Done done) {
        std::unique_lock lock(lock_);
        return changed_.wait_until(lock, deadline, done);
    }

    // A wait of Open's: the server took the connection; one that then says
    // nothing by the deadline is unanswered.
    template <typename Done>
    bool Answered(Clock::time_point deadline, Done done) {
        if (WaitFor(deadline, done)) return true;
        unanswered_ = true;
        return false;
    }

    void Set(Phase phase) {
        std::lock_guard lock(lock_);
        if (phase_ == kGone) return;
        phase_ = phase;
        changed_.notify_all();
    }

    static void OnServerInfo(pa_context *, const pa_server_info *info, void *data) {
        auto *self = static_cast<ServerStream *>(data);
        std::lock_guard lock(self->lock_);
        self->pipeWire_ = info && info->server_name && std::strstr(info->server_name, "PipeWire");
        self->serverKnown_ = true;
        self->changed_.notify_all();
    }

    bool Connect(Clock::time_point deadline) {
        const pa_sample_spec sound{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(kRate), kChannels};
        const Buffering buffering = pipeWire_ ? kPipeWire : kPulseAudio;
        const auto bytes = [&](uint32_t frames) { return frames * static_cast<uint32_t>(pa_frame_size(&sound)); };
        // Before the loop's lock: the waker takes that lock under the mixer's
        // waker lock, so that order is the only one. It does nothing until
        // the stream is made.
        mixer_->SetWaker([this] { Uncork(); });
        {
            Locked hold(loop_);
            stream_ = pa_stream_new(context_, "chanplay", &sound, nullptr);
            if (!stream_) return false;
            pa_stream_set_state_callback(stream_, OnStreamState, this);
            pa_stream_set_write_callback(stream_, OnWrite, this);
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = bytes(buffering.target);
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = bytes(buffering.request);
            attr.fragsize = static_cast<uint32_t>(-1);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                              PA_STREAM_ADJUST_LATENCY);
            mixer_->Begin(kMixFormat);
            if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
        }
        return Answered(deadline, [this] { return phase_ == kPlaying || phase_ == kGone; }) && phase_ == kPlaying;
    }

    // From a start, on the host's thread. Under the loop's lock: a write
    // that mixed before the voice started and corked after is undone here.
    void Uncork() {
        Locked hold(loop_);
        if (!corked_.load() || !stream_) return;
        lastWrite_.store(Clock::now().time_since_epoch().count());
        corked_.store(false);
        Release(pa_stream_cork(stream_, 0, nullptr, nullptr));
    }

    void Close() {
        {
            std::lock_guard lock(lock_);
            phase_ = kGone;
        }
        if (mixer_) mixer_->SetWaker(nullptr);
        if (!loop_) return;
        {
            Locked hold(loop_);
            if (stream_) {
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            if (context_) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    // The server or the stream is gone: its voices will not be heard.
    void Fail() {
        {
            std::lock_guard lock(lock_);
            if (phase_ == kGone) return;
            phase_ = kGone;
            changed_.notify_all();
        }
        mixer_->Lose();
    }

    // A connection or a stream that became ready moves on to `phase`; one that failed or ended is gone.
    void Follow(bool ready, bool over, Phase phase) {
        if (ready)
            Set(phase);
        else if (over)
            Fail();
    }

    static void OnContextState(pa_context *context, void *data) {
        const pa_context_state_t state = pa_context_get_state(context);
        static_cast<ServerStream *>(data)->Follow(state == PA_CONTEXT_READY,
                                                  state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED, kConnected);
    }

    static void OnStreamState(pa_stream *stream, void *data) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        static_cast<ServerStream *>(data)->Follow(state == PA_STREAM_READY,
                                                  state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED, kPlaying);
    }

    void Drain(Clock::time_point deadline) override {
        {
            Locked hold(loop_);
            if (!stream_ || corked_.load()) return;
            draining_ = true;
            pa_operation *drain = pa_stream_drain(stream_, OnDrained, this);
            if (!drain) return;
            Release(drain);
        }
        WaitFor(deadline, [this] { return drained_ || phase_ == kGone; });
    }

    static void OnDrained(pa_stream *, int, void *data) {
        auto *self = static_cast<ServerStream *>(data);
        std::lock_guard lock(self->lock_);
        self->drained_ = true;
        self->changed_.notify_all();
    }

    static void OnWrite(pa_stream *stream, size_t bytes, void *data) {
        auto *self = static_cast<ServerStream *>(data);
        if (self->draining_) return;  // what it holds is being played out
        const size_t frameBytes = sizeof(float) * kChannels;
        while (bytes >= frameBytes) {
            void *buffer = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
            const int frames = static_cast<int>(std::min(size, bytes) / frameBytes);
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            self->mixer_->Mix(static_cast<float *>(buffer), frames);
            pa_stream_write(stream, buffer, static_cast<size_t>(frames) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= static_cast<size_t>(frames) * frameBytes;
        }
        // While a start waits to be heard, what the server played is asked
        // each period: between its own updates libpulse only guesses.
        if (self->mixer_->AwaitsEar())
            Release(pa_stream_update_timing_info(stream, OnTiming, self));
        self->Report(stream);
        self->lastWrite_.store(Clock::now().time_since_epoch().count());
        if (!self->corked_.load() && self->mixer_->Resting(static_cast<int64_t>(kRestSeconds) * kRate)) {
            self->corked_.store(true);
            Release(pa_stream_cork(stream, 1, OnCorked, self));
        }
    }

    static void OnTiming(pa_stream *stream, int success, void *data) {
        if (success) static_cast<ServerStream *>(data)->Report(stream);
    }

    // Held: what it reports played now stays so until it plays again.
    static void OnCorked(pa_stream *stream, int success, void *data) {
        auto *self = static_cast<ServerStream *>(data);
        if (success && self->corked_.load()) self->Report(stream);
    }

    // What the server has played: the frames it reports past, as of now. A
    // time it cannot tell yet (or a wild one, after the server stalled) is
    // no report.
    void Report(pa_stream *stream) {
        constexpr pa_usec_t kLongest = pa_usec_t{1} << 40;  // about 12 days
        pa_usec_t played = 0;
        if (pa_stream_get_time(stream, &played) < 0 || played == PA_USEC_INVALID || played > kLongest) return;
        mixer_->Played(static_cast<int64_t>(played * static_cast<pa_usec_t>(kRate) / PA_USEC_PER_SEC), Clock::now(),
                       !corked_.load());
    }

    Mixer *mixer_ = nullptr;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    mutable RankedMutex<LockRank::kStream> lock_;
    std::condition_variable_any changed_;
    Phase phase_ = kConnecting;
    bool serverKnown_ = false;  // under lock_, until Connect
    bool pipeWire_ = false;
    bool unanswered_ = false;  // Open's thread's
    bool draining_ = false;    // under the loop's lock
    bool drained_ = false;
    std::atomic<bool> corked_{false};  // changed under the loop's lock
    std::atomic<Clock::rep> lastWrite_{Clock::now().time_since_epoch().count()};
};

}  // namespace

std::unique_ptr<Stream> MakeServerStream() { return std::make_unique<ServerStream>(); }

}  // namespace media::gst
