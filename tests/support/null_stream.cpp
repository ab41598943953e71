/*
 * Each stream that a maker hands out starts a thread in Open, which works out from the time
 * elapsed how many frames are due, has the mixer fill a scratch buffer with them and reports how
 * far playback has got. That thread shares only atomics with callers of alive() and answering().
 * It holds the mixer by reference until the destructor joins it, so the mixer must outlive the
 * stream.
 */
#include "null_stream.h"

#include <atomic>
#include <thread>
#include <vector>

namespace media::gst {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr auto kPeriod = std::chrono::milliseconds(5);

class NullStream final : public Stream {
public:
    explicit NullStream(NullStreamKind kind) : kind_(kind) {}
    ~NullStream() override {
        quit_.store(true);
        if (thread_.joinable()) thread_.join();
    }

    bool Open(Mixer &mixer, Clock::time_point) override {
        mixer.Begin({kRate, kChannels});
        thread_ = std::thread([this, &mixer] { Run(mixer); });
        return true;
    }

    bool alive() const override { return alive_.load(); }
    // As the server's stream: asked for nothing for half a second, it is stalled.
    bool answering() const override {
        return Clock::now() - Clock::time_point(Clock::duration(lastMix_.load())) < std::chrono::milliseconds(500);
    }

private:
    void Run(Mixer &mixer) {
        std::vector<float> buffer;
        const auto began = Clock::now();
        const int64_t lag = kind_.latency.count() * kRate / 1000;
        int64_t written = 0;
        for (auto next = began; !quit_.load(); next += kPeriod) {
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            if (kind_.failAfter.count() > 0 && now - began >= kind_.failAfter) {
                // Cleared before Lose, so whatever checks alive() because of that call already
                // sees false.
                alive_.store(false);
                mixer.Lose();
                return;
            }
            if (kind_.stalled) continue;
            // With a latency of 20 ms, lag is 960 frames: the first pass mixes about 960 at once,
            // later ones about 240 per 5 ms, and Played is told written less 960.
            const int64_t due =
                std::chrono::duration_cast<std::chrono::microseconds>(now - began).count() * kRate / 1000000 + lag;
            const int frames = static_cast<int>(due - written);
            // After a late wake the overdue passes run back to back; the first takes all that is
            // due, so the next may find nothing.
            if (frames <= 0) continue;
            buffer.resize(static_cast<size_t>(frames) * kChannels);
            mixer.Mix(buffer.data(), frames);
            lastMix_.store(Clock::now().time_since_epoch().count());
            written += frames;
            mixer.Played(written - lag, now);
        }
    }

    const NullStreamKind kind_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> alive_{true};
    // Starts at construction time, so a stalled stream still counts as answering for its first
    // half second.
    std::atomic<Clock::rep> lastMix_{Clock::now().time_since_epoch().count()};
    std::thread thread_;
};

}  // namespace

StreamMaker NullStreams(NullStreamKind kind) {
    auto opens = std::make_shared<std::atomic<int>>(kind.opens);
    return [kind, opens]() -> std::unique_ptr<Stream> {
        // Copies of the maker share one count: with opens at 2, fetch_sub yields 2, 1, then 0, and
        // the third open fails.
        if (kind.opens >= 0 && opens->fetch_sub(1) <= 0) return nullptr;
        return std::make_unique<NullStream>(kind);
    };
}

std::shared_ptr<Output> SilentOutput(std::shared_ptr<MixerTap> tap) {
    return std::make_shared<Output>(std::vector<StreamMaker>{NullStreams()}, std::move(tap));
}

}  // namespace media::gst
