// Random calls of all six functions from twelve threads at once, with
// m_Dispose and m_Init from another, on the real framework: every call
// returns within a watchdog's limit with a result the header allows. Also
// run under ThreadSanitizer.
//
// CHANPLAY_RANDOM_THREADS, CHANPLAY_RANDOM_CALLS (per thread) and
// CHANPLAY_RANDOM_SEED scale it up or move it.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "call_watch.h"
#include "output_choice.h"
#include "e2e_fixture.h"
#include "null_stream.h"
#include "overtaking.h"

namespace e2e {
namespace {

#if defined(__SANITIZE_THREAD__)
// Applies per thread: with the default twelve threads this makes 1200 calls, against 4800 without
// the sanitizer.
constexpr long kDefaultCalls = 100;
#else
constexpr long kDefaultCalls = 400;
#endif

// Unset, non-numeric, zero and negative text all give the fallback, so a seed of 0 runs as seed 1.
long Setting(const char *name, long fallback) {
    const char *text = std::getenv(name);
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? n : fallback;
}

// Generous: a call that waits behind eleven others is not hung.
constexpr Seconds kCallLimit{30.0};

// The caller threads share this fixture without a common lock. `paths` is filled in SetUp and only
// read afterwards, the two counters are atomic, and `firstWrong` is written under its own mutex.
class RandomCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::gst::SetOutput(media::gst::SilentOutput());
        ResetToLoadState();
        m_Init();
        // These take indexes 0 to 2 of `paths`; the test's closing start relies on index 2 being
        // the 150 ms file.
        for (const auto &[ms, encoding] : {std::pair{20, WavEncoding::kS16}, std::pair{60, WavEncoding::kF32},
                                           std::pair{150, WavEncoding::kU8}}) {
            Tone tone;
            tone.seconds = ms / 1000.0;
            paths.push_back(folder.Wav("t" + std::to_string(ms) + ".wav", encoding, tone).wstring());
        }
        Tone tone;
        tone.seconds = 0.08;
        const auto ogg = folder.Encoded("t.ogg", Codec::kVorbis, tone);
        ASSERT_FALSE(ogg.empty());
        paths.push_back(ogg.wstring());
        // Neither this text nor the missing name below holds a sound, so starts also run their
        // failure paths amid the good ones.
        paths.push_back(folder.Write("text.wav", {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'}).wstring());
        paths.push_back((folder.path() / "missing.wav").wstring());
    }

    void TearDown() override {
        m_Dispose();
        media::gst::SetOutput(nullptr);
    }

    // The first result outside what the header allows, kept for the report.
    void Wrong(const std::string &what) {
        ++wrong;
        std::lock_guard lock(firstWrongLock);
        if (firstWrong.empty()) firstWrong = what;
    }

    // One thread's share of the load: of a hundred rounds about 30 start, 30 ask the state, 18 set
    // a volume and 22 stop. Other threads change the channels meanwhile, so each result is checked
    // against the range its arguments permit, not against one expected value. The seed fixes the
    // arguments, though not how the threads interleave.
    void Caller(size_t slot, uint32_t seed, long calls, CallWatch &watch, Overtaking &serialised) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        const int32_t oddChannels[] = {-2, 8, 9, INT_MIN, INT_MAX};
        const int32_t oddSteps[] = {0, 100, -1, 17, 99, 101, INT_MIN, INT_MAX};
        for (long n = 0; n < calls; ++n) {
            const int32_t channel = pick(10) == 0 ? oddChannels[pick(5)] : pick(9) - 1;  // mostly -1 to 7
            // kAllChannels counts as valid for m_GetState and m_Stop; the m_Volume check goes by
            // IsChannel instead.
            const bool valid = channel >= kAllChannels && channel < kChannelCount;
            const int action = pick(100);
            if (action < 30) {
                const int32_t step = pick(8) == 0 ? oddSteps[pick(8)] : pick(16) + 1;
                // The extra value stands for a null path: with six paths, pick(7) gives 0 to 6,
                // and 6 becomes nullptr.
                const size_t which = static_cast<size_t>(pick(static_cast<int>(paths.size()) + 1));
                const wchar_t *path = which < paths.size() ? paths[which].c_str() : nullptr;
                // A start of step 0 returns at once: only the others are serialised.
                const int32_t r = watch.Run(slot, "m_Play", [&] {
                    const auto play = [&] { return m_Play(path, step, 0); };
                    return step == 0 ? play() : serialised.Note(slot, play);
                });
                // Step 0 must give 0 whatever the path, even null or missing. Any other step may
                // give -1 or a channel number, since a full table, a bad file or a concurrent
                // m_Dispose can't be told apart here.
                if (step == 0 ? r != 0 : (r < -1 || r >= kChannelCount))
                    Wrong("m_Play gave " + std::to_string(r) + " at step " + std::to_string(step));
            } else if (action < 60) {
                const int32_t r = watch.Run(slot, "m_GetState", [&] { return m_GetState(channel); });
                if (valid ? (r != 0 && r != 1) : r != -1)
                    Wrong("m_GetState(" + std::to_string(channel) + ") gave " + std::to_string(r));
            } else if (action < 78) {
                const int32_t step = pick(4) == 0 ? oddSteps[pick(8)] : pick(16) + 1;
                const int32_t r = watch.Run(slot, "m_Volume", [&] { return m_Volume(channel, step); });
                // Even a real channel may answer -1, as it may be free at that moment.
                if (IsChannel(channel) ? (r != 0 && r != -1) : r != -1)
                    Wrong("m_Volume(" + std::to_string(channel) + ") gave " + std::to_string(r));
            } else {
                const int32_t r = watch.Run(slot, "m_Stop", [&] { return m_Stop(channel); });
                // -2 is accepted for every channel; otherwise a valid one must give 0 and an
                // invalid one -1.
                if (r != -2 && r != (valid ? 0 : -1))
                    Wrong("m_Stop(" + std::to_string(channel) + ") gave " + std::to_string(r));
            }
            // Counted only after the call has returned, so the total checked at the end shows that
            // no round was cut short.
            ++made;
        }
    }

    SoundFolder folder;
    std::vector<std::wstring> paths;
    std::atomic<long> made{0}, wrong{0};
    std::mutex firstWrongLock;
    std::string firstWrong;
};

TEST_F(RandomCallsTest, EveryCallReturnsInTimeWithAResultTheHeaderAllows) {
    const auto threads = static_cast<size_t>(Setting("CHANPLAY_RANDOM_THREADS", 12));
    const long calls = Setting("CHANPLAY_RANDOM_CALLS", kDefaultCalls);
    const auto seed = static_cast<uint32_t>(Setting("CHANPLAY_RANDOM_SEED", 1));
    // Slots 0 to threads - 1 belong to the callers, and the last one to the lifecycle thread.
    CallWatch watch(threads + 1, kCallLimit);
    Overtaking serialised(threads + 1);
    std::atomic<bool> done{false};
    // Needs no atomic: only the lifecycle thread writes it, and it is read after the join.
    long cycles = 0;

    const auto began = Clock::now();
    std::vector<std::thread> callers;
    // Seed 1 gives the threads 1000, 1001 and so on, so each draws its own sequence.
    for (size_t t = 0; t < threads; ++t)
        callers.emplace_back([&, t] { Caller(t, seed * 1000 + static_cast<uint32_t>(t), calls, watch, serialised); });
    // Each round pairs m_Dispose with an m_Init, and `done` is looked at only between rounds, so
    // the library is left initialised for the checks at the end.
    std::thread lifecycle([&] {
        std::mt19937 random(seed);
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
            watch.Run(threads, "m_Dispose", [&] {
                return serialised.Note(threads, [] {
                    m_Dispose();
                    return 0;
                });
            });
            if (const int32_t r = watch.Run(threads, "m_Init", [&] { return serialised.Note(threads, m_Init); }); r != 0)
                Wrong("m_Init gave " + std::to_string(r));
            ++cycles;
        }
    });
    // The callers finish first, so disposing goes on for as long as they call.
    for (auto &t : callers) t.join();
    done = true;
    lifecycle.join();
    const Seconds took = Clock::now() - began;

    std::printf("random calls: %ld on %zu threads and %ld dispose/init cycles in %.1f s; longest call %.3f s (%s); "
                "a start, m_Init or m_Dispose overtaken %ld times at most\n",
                made.load(), threads, cycles, took.count(), watch.longest().count(), watch.longestWhat().c_str(),
                serialised.Most());
    std::fflush(stdout);
    EXPECT_EQ(wrong.load(), 0) << "first: " << firstWrong;
    EXPECT_EQ(made.load(), static_cast<long>(threads) * calls);
    EXPECT_GT(cycles, 0);

    // Afterwards the library still works.
    ASSERT_EQ(m_Stop(kAllChannels), 0);
    // The longest file of the set, so that it is still playing when its state is asked for.
    const int32_t c = m_Play(paths[2].c_str(), 16, 0);
    EXPECT_TRUE(IsChannel(c)) << c;
    EXPECT_EQ(m_GetState(c), 1);
}

}  // namespace
}  // namespace e2e
