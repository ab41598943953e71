// The lock order is checked where it is built in: a lock taken out of its
// place aborts at once, whether or not another thread is there to deadlock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ranked_mutex.h"

namespace {

using media::gst::LockRank;
using media::gst::RankedMutex;

TEST(LockOrderDeathTest, ALockTakenUnderALaterOneAborts) {
    const struct {
        const char *what;
        void (*take)();
    } cases[] = {
        {"the waker under the mixer",
         [] {
             RankedMutex<LockRank::kMixer> mixer;
             RankedMutex<LockRank::kWaker> waker;
             std::lock_guard a(mixer);
             std::lock_guard b(waker);
         }},
        {"the output under a stream",
         [] {
             RankedMutex<LockRank::kStream> stream;
             RankedMutex<LockRank::kOutput> output;
             std::lock_guard a(stream);
             std::lock_guard b(output);
         }},
        {"a second mixer under one",
         [] {
             RankedMutex<LockRank::kMixer> one, other;
             std::lock_guard a(one);
             std::lock_guard b(other);
         }},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.take(), "out of order") << c.what;
}

// A wait gives its lock back: what is taken meanwhile, and after, is in order.
TEST(LockOrderTest, AWaitReleasesItsPlace) {
    RankedMutex<LockRank::kStream> stream;
    RankedMutex<LockRank::kWaker> waker;
    std::condition_variable_any changed;
    bool woken = false;
    std::thread other([&] {
        std::lock_guard w(waker);
        std::lock_guard s(stream);
        woken = true;
        changed.notify_all();
    });
    {
        std::unique_lock s(stream);
        changed.wait(s, [&] { return woken; });
    }
    other.join();
    std::lock_guard w(waker);  // nothing is held any more
    EXPECT_TRUE(woken);
}

}  // namespace
