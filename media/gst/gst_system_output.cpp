// The system output: a sound server through pulsesink, else an ALSA device.
// Each candidate is tried by opening it (the sink's NULL to READY change
// connects to the server or opens the device) on a worker with a deadline,
// so a server that is stopped or a device that hangs costs a bounded wait.
// JACK is never tried: its sink waits for a server that is usually absent,
// and GStreamer's silent fallback is never taken for an output.
#include <mutex>
#include <utility>

#include "gst_output.h"
#include "gst_worker.h"

namespace media::gst {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kCandidates[] = {"pulsesink", "alsasink"};
// How long one candidate may take to open.
constexpr auto kProbeLimit = std::chrono::milliseconds(1000);
// On a device without a sound server, how often a start looks again for one that came up.
constexpr auto kServerRecheck = std::chrono::seconds(1);

GstElement *MakeCandidate(const char *factory) {
    GstElement *sink = gst_element_factory_make(factory, nullptr);
    if (sink)
        g_object_set(sink, "buffer-time", kSinkBufferUs, "latency-time", kSinkLatencyUs, nullptr);
    return sink;
}

// Takes `sink` (owned) down to NULL and frees it, on a worker of its own:
// closing a server connection may wait for the server.
void Discard(GstElement *sink) {
    if (!sink) return;
    auto worker = Worker::Start();
    if (!worker) return;  // leaked rather than closed where it could hang
    worker->Post([sink] {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    });
}

// `sink` opened (READY) within the limit. When it is stuck the worker keeps
// it, and closes and frees it if the open ever returns.
bool Opens(GstElement *sink) {
    auto worker = Worker::Start();
    if (!worker) return false;
    struct Outcome {
        std::mutex lock;
        bool done = false;
        bool opened = false;
        bool givenUp = false;
    };
    auto outcome = std::make_shared<Outcome>();
    gst_object_ref(sink);
    worker->Call(
        [sink, outcome] {
            const bool opened = gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
            bool close = !opened;
            {
                std::lock_guard lock(outcome->lock);
                close = close || outcome->givenUp;
                outcome->opened = opened;
                outcome->done = true;
            }
            // Closing may wait for the server: not while the caller could wait on the lock.
            if (close) gst_element_set_state(sink, GST_STATE_NULL);
            gst_object_unref(sink);
        },
        Clock::now() + kProbeLimit);
    std::lock_guard lock(outcome->lock);
    outcome->givenUp = !outcome->done;
    return outcome->done && outcome->opened;
}

class SystemSinks final : public Output {
public:
    ~SystemSinks() override { Close(); }

    GstElement *MakeSink() override {
        std::lock_guard lock(lock_);
        // With nothing reachable every start looks again (a failed open is
        // quick); on a device, a server that came up is looked for now and then.
        const bool serverDue = choice_ == kAlsa && Clock::now() - probedAt_ >= kServerRecheck;
        if (choice_ == kUnknown || choice_ == kNone || serverDue) Probe();
        if (choice_ == kNone) return nullptr;
        if (spare_) return std::exchange(spare_, nullptr);
        return MakeCandidate(kCandidates[choice_]);
    }

    bool KeepsSinks() const override { return true; }

    uint64_t generation() const override {
        std::lock_guard lock(lock_);
        return generation_;
    }

    void SinkFailed() override {
        std::lock_guard lock(lock_);
        Forget();
    }

    void Refresh() override {
        std::lock_guard lock(lock_);
        Forget();
        Probe();
    }

    void Close() override {
        std::lock_guard lock(lock_);
        Forget();
    }

private:
    enum Choice { kPulse = 0, kAlsa = 1, kUnknown, kNone };

    void Forget() {
        Discard(std::exchange(spare_, nullptr));
        choice_ = kUnknown;
        ++generation_;
    }

    // The first candidate that opens; it is kept open for the next sink
    // asked for, which then starts without connecting again.
    void Probe() {
        const Choice before = choice_;
        Discard(std::exchange(spare_, nullptr));
        choice_ = kNone;
        for (int i = 0; i < 2; ++i) {
            GstElement *sink = MakeCandidate(kCandidates[i]);
            if (!sink) continue;
            gst_object_ref_sink(sink);
            if (Opens(sink)) {
                spare_ = sink;
                choice_ = static_cast<Choice>(i);
                break;
            }
            gst_object_unref(sink);
        }
        probedAt_ = Clock::now();
        if (choice_ != before) ++generation_;
    }

    mutable std::mutex lock_;
    Choice choice_ = kUnknown;
    Clock::time_point probedAt_{};
    GstElement *spare_ = nullptr;  // opened by the last probe, not yet handed out
    uint64_t generation_ = 0;
};

}  // namespace

std::shared_ptr<Output> SystemOutput() { return std::make_shared<SystemSinks>(); }

}  // namespace media::gst
