// A mutex with its place in the adapter's lock order (ARCHITECTURE.md).
// Where checks are built in (a build without NDEBUG, or with
// CHANPLAY_CHECK_LOCK_ORDER, as the sanitizer builds are), taking one while
// the same thread holds one of the same or a later place aborts, naming
// both: an inversion is caught the first time either path runs, not only
// when the two meet. Elsewhere it is a plain std::mutex.
#pragma once

#include <mutex>

#if !defined(NDEBUG) || defined(CHANPLAY_CHECK_LOCK_ORDER)
#define CHANPLAY_LOCK_ORDER_CHECKED 1
#include <cstdio>
#include <cstdlib>
#endif

namespace media::gst {

// Earlier first: a lock may be taken only while every lock held is earlier.
enum class LockRank {
    kRetired = 1,     // the retired pipelines' lock (gst_retired_pipelines.cpp): taken holding no other
    kOutputOpen,      // Output::openLock_: who opens a stream
    kOutput,          // Output::lock_: the stream in use
    kStore,           // SoundStore::lock_: the stored sounds
    kWaker,           // Mixer::wakerLock_: the stream's waker
    kServerLoop,      // libpulse's loop lock, as the server stream takes it (its callbacks run under it)
    kStream,          // a stream's own state (the ALSA stream's, the server stream's waits)
    kMixer,           // Mixer::lock_: the voice slots
    kOutputWake,      // Output::Wake::lock: pokes the background attempt, taken last of all
};

#ifdef CHANPLAY_LOCK_ORDER_CHECKED
// The places this thread holds, as a bit set, shared by every rank.
inline unsigned &LocksHeld() {
    static thread_local unsigned held = 0;
    return held;
}
#endif

// The check of one place: Check before the lock is taken, Push once it is
// held, Pop before it is let go. Also for a lock that is not ours (libpulse's
// loop lock), around our code's holds of it.
template <LockRank kRank>
struct LockPlace {
#ifdef CHANPLAY_LOCK_ORDER_CHECKED
    static unsigned &Held() { return LocksHeld(); }
    static constexpr unsigned kBit = 1u << static_cast<unsigned>(kRank);
    static void Check() {
        if (Held() >= kBit) {
            std::fprintf(stderr, "chanplay: lock of place %u taken while holding places 0x%x: out of order\n",
                         static_cast<unsigned>(kRank), Held());
            std::abort();
        }
    }
    static void Push() { Held() |= kBit; }
    static void Pop() { Held() &= ~kBit; }
#else
    static void Check() {}
    static void Push() {}
    static void Pop() {}
#endif
};

template <LockRank kRank>
class RankedMutex {
public:
    void lock() {
        Place::Check();
        mutex_.lock();
        Place::Push();
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        Place::Push();
        return true;
    }
    void unlock() {
        Place::Pop();
        mutex_.unlock();
    }

private:
    using Place = LockPlace<kRank>;
    std::mutex mutex_;
};

}  // namespace media::gst
