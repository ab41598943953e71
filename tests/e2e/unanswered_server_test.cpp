// A sound server that takes connections and never answers: one frozen from
// before m_Init, or its address held by a stuck process. m_Init waits for
// it a bounded time; from then on no start waits for it, one background
// attempt at a time keeps trying without piling up threads or descriptors,
// and a server that answers there is used within about two seconds.
#include <algorithm>
#include <functional>
#include <memory>

#include "server_fixture.h"
#include "silent_listener.h"

namespace e2e {
namespace {

constexpr float kAudible = 1e-5f;
// m_Init waits about 2 s for an answer; a start on an output that does not
// answer, 50 ms at most. Both with a margin.
constexpr Seconds kInitBound{3.0};
constexpr Seconds kStartBound{0.15};
// Long enough for several background attempts, one a second.
constexpr Seconds kUnanswered{5.0};
constexpr Seconds kWindow{1.5};

class UnansweredServerTest : public ServerTest {
public:
    // What starts made over kUnanswered showed: each gave -1 within its
    // bound, and what the process held grew by the most it held in the
    // last kWindow over the most in the first (an attempt under way holds
    // a thread and a descriptor for a while).
    struct Held {
        double longest = 0;
        int refused = 0, starts = 0;
        int threadsGrew = 0, descriptorsGrew = 0;
    };
    Held StartsWhileUnanswered(const std::function<void()> &each = [] {}) {
        const auto file = Sine(0.3);
        Held held;
        int threads[2] = {0, 0}, descriptors[2] = {0, 0};
        const auto began = Clock::now();
        for (Seconds at{}; at < kUnanswered; at = Clock::now() - began) {
            const auto called = Clock::now();
            const int32_t c = Play(file);
            held.longest = std::max(held.longest, Seconds(Clock::now() - called).count());
            ++held.starts;
            if (c == -1) ++held.refused;
            const int window = at < kWindow ? 0 : at > kUnanswered - kWindow ? 1 : -1;
            if (window >= 0) {
                threads[window] = std::max(threads[window], Entries("/proc/self/task"));
                descriptors[window] = std::max(descriptors[window], Entries("/proc/self/fd"));
            }
            each();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        held.threadsGrew = threads[1] - threads[0];
        held.descriptorsGrew = descriptors[1] - descriptors[0];
        std::printf("%d starts over %.0f s, %d refused, the longest %.1f ms; threads %d -> %d, descriptors %d -> %d\n",
                    held.starts, kUnanswered.count(), held.refused, held.longest * 1000, threads[0], threads[1],
                    descriptors[0], descriptors[1]);
        return held;
    }

    static void ExpectNothingHeld(const Held &held) {
        EXPECT_LT(held.longest, kStartBound.count()) << "a start waited on the server";
        EXPECT_EQ(held.refused, held.starts) << "a start succeeded with nothing to hear it";
        EXPECT_LE(held.threadsGrew, 0) << "threads pile up while the server does not answer";
        EXPECT_LE(held.descriptorsGrew, 0) << "descriptors pile up while the server does not answer";
    }

    // m_Init, timed.
    Seconds TimedInit() {
        watchdog.Arm("m_Init on a server that does not answer", Seconds(10));
        const auto began = Clock::now();
        m_Init();
        const Seconds took = Clock::now() - began;
        watchdog.Disarm();
        std::printf("m_Init on a server that does not answer: %.2f s\n", took.count());
        return took;
    }

    // The first start once starts play again is heard.
    void ExpectHeardOnceAnswered() {
        ASSERT_TRUE(StartsPlayAgain()) << "the server that answers is never used";
        auto recording = server.Record();
        ASSERT_TRUE(recording);
        EXPECT_GE(Play(Sine(0.5)), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "not heard";
    }
};

TEST_F(UnansweredServerTest, AServerFrozenAtInitHoldsNoStartAndIsUsedOnceThawed) {
    m_Dispose();
    server.Freeze();
    EXPECT_LT(TimedInit().count(), kInitBound.count());
    ExpectNothingHeld(StartsWhileUnanswered());
    server.Thaw();
    ExpectHeardOnceAnswered();
}

class StaleAddressTest : public UnansweredServerTest {
    bool ServerAtInit() const override { return false; }
};

// The server's address is held by a process that takes connections and
// never answers; once it goes, a server starts there.
TEST_F(StaleAddressTest, AnAddressThatNeverAnswersHoldsNoStartAndAServerThereIsUsed) {
    m_Dispose();
    auto stuck = std::make_unique<soundserver::SilentListener>(server.socket());
    ASSERT_TRUE(stuck->listening()) << "could not listen at " << server.socket();
    EXPECT_LT(TimedInit().count(), kInitBound.count());
    const int beforeStarts = stuck->accepted();
    int mostOpen = 0;
    const auto began = Clock::now();
    const Held held = StartsWhileUnanswered([&] { mostOpen = std::max(mostOpen, stuck->open()); });
    const double span = Seconds(Clock::now() - began).count();
    const int attempts = stuck->accepted() - beforeStarts;
    std::printf("stale address: %d connections at m_Init, %d in %.1f s of starts, at most %d open at once\n",
                beforeStarts, attempts, span, mostOpen);
    ExpectNothingHeld(held);
    // One attempt a second at most (each may connect once; one made as the
    // starts began may be counted among them), one at a time: an attempt's
    // connection may still show as the next one is made.
    EXPECT_LE(attempts, static_cast<int>(span) + 2) << "more than one attempt a second";
    EXPECT_LE(mostOpen, 2) << "attempts pile up on the address";
    EXPECT_GE(attempts, 1) << "no attempt was made while starts were refused";

    stuck.reset();
    ASSERT_TRUE(server.Start());
    ExpectHeardOnceAnswered();
}

}  // namespace
}  // namespace e2e
