// A lock served in the order it was asked for. Several hosts' threads poll
// the table in tight loops, or start in loops; with a plain mutex one of them
// can take it again and again while another call waits.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

class FairLock {
public:
    // The place in line is taken before the inner mutex, so a call keeps the
    // place it came at.
    void lock() {
        const uint64_t ticket = next_.fetch_add(1);
        SpinFor(ticket, nullptr);
        std::unique_lock hold(lock_);
        SlotOf(ticket).wait(hold, [&] { return Served(ticket); });
        holder_.store(ThisThread(), std::memory_order_relaxed);
    }

    // Waits for its turn unless `flag` is seen set first; false then, and
    // the turn passes to the next in line.
    bool lock_unless(const std::atomic<int32_t> &flag) {
        if (flag.load(std::memory_order_acquire)) return false;  // no place taken in the line
        const uint64_t ticket = next_.fetch_add(1);
        SpinFor(ticket, &flag);
        std::unique_lock hold(lock_);
        SlotOf(ticket).wait(hold, [&] { return Served(ticket) || flag.load(std::memory_order_acquire); });
        if (!Served(ticket)) {
            try {
                given_up_.insert(ticket);
                return false;
            } catch (...) {
                // Out of memory: the place cannot be left, only passed on when its turn comes.
                SlotOf(ticket).wait(hold, [&] { return Served(ticket); });
            }
        }
        if (!flag.load(std::memory_order_acquire)) {
            holder_.store(ThisThread(), std::memory_order_relaxed);
            return true;
        }
        PassTurn();
        return false;
    }

    void unlock() {
        holder_.store(nullptr, std::memory_order_relaxed);
        std::lock_guard hold(lock_);
        PassTurn();
    }

    // Whether the calling thread holds the lock: for checks of what the
    // lock guards, which a thread that holds it is the only one to change.
    // Kept in every build, checked or not: the tests' checking copy of the
    // player and the test code beside it must agree on the lock's layout.
    bool HeldHere() const { return holder_.load(std::memory_order_relaxed) == ThisThread(); }

    // Lets waiters in lock_unless look at their flag again.
    void wake() {
        std::lock_guard hold(lock_);
        for (auto &slot : slots_) slot.notify_all();
    }

private:
    // A mark of the calling thread: the address of a thread-local, which a
    // pointer-sized atomic holds on every target (a thread id may not).
    static const void *ThisThread() {
        static thread_local const char mark = 0;
        return &mark;
    }

    // Most holds last a microsecond or two (a poll, one step of a stop):
    // waking a sleeping waiter takes longer than that, so a waiter first
    // watches for its turn (or `flag`) a short while. It takes its turn
    // through the mutex all the same.
    // Past the first microseconds it yields as it watches: a holder that
    // shares its core gets to finish its hold, instead of the waiter
    // watching out its time and then waiting for a wake.
    void SpinFor(uint64_t ticket, const std::atomic<int32_t> *flag) const {
        const auto began = std::chrono::steady_clock::now();
        for (auto now = began; !Served(ticket) && !(flag && flag->load(std::memory_order_acquire)) &&
                               now < began + kSpin;
             now = std::chrono::steady_clock::now()) {
            if (now > began + kSpinAlone) std::this_thread::yield();
        }
    }
    bool Served(uint64_t ticket) const { return serving_.load(std::memory_order_acquire) == ticket; }

    // Waiters sleep on the slot of their ticket, so a turn passing wakes the
    // next in line only, not every waiter (tickets share a slot only with
    // more waiters than slots).
    std::condition_variable &SlotOf(uint64_t ticket) { return slots_[static_cast<size_t>(ticket % kSlots)]; }

    // To the next ticket that still waits, and wakes it. Under lock_.
    void PassTurn() {
        uint64_t next = serving_.load(std::memory_order_relaxed) + 1;
        while (!given_up_.empty() && *given_up_.begin() == next) {
            given_up_.erase(given_up_.begin());
            ++next;
        }
        serving_.store(next, std::memory_order_release);
        SlotOf(next).notify_all();
    }

    static constexpr uint64_t kSlots = 32;
    std::mutex lock_;
    std::array<std::condition_variable, kSlots> slots_;
    std::atomic<uint64_t> next_{0};
    static constexpr std::chrono::microseconds kSpin{20};
    static constexpr std::chrono::microseconds kSpinAlone{2};
    std::atomic<uint64_t> serving_{0};  // changed under lock_; watched without it
    std::set<uint64_t> given_up_;    // tickets whose holders left the line; under lock_
    std::atomic<const void *> holder_{nullptr};  // the holder's ThisThread(); set and cleared by it
};
