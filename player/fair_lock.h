// A lock served in the order it was asked for. Several hosts' threads poll
// the table in tight loops, or start in loops; with a plain mutex one of them
// can take it again and again while another call waits.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

class FairLock {
public:
    // The place in line is taken before the inner mutex, so a call keeps the
    // place it came at.
    void lock() {
        const uint64_t ticket = next_.fetch_add(1);
        std::unique_lock hold(lock_);
        SlotOf(ticket).wait(hold, [&] { return serving_ == ticket; });
    }

    // Waits for its turn unless `flag` is seen set first; false then, and
    // the turn passes to the next in line.
    bool lock_unless(const std::atomic<int32_t> &flag) {
        if (flag.load(std::memory_order_acquire)) return false;  // no place taken in the line
        const uint64_t ticket = next_.fetch_add(1);
        std::unique_lock hold(lock_);
        SlotOf(ticket).wait(hold, [&] { return serving_ == ticket || flag.load(std::memory_order_acquire); });
        if (serving_ != ticket) {
            try {
                given_up_.insert(ticket);
                return false;
            } catch (...) {
                // Out of memory: the place cannot be left, only passed on when its turn comes.
                SlotOf(ticket).wait(hold, [&] { return serving_ == ticket; });
            }
        }
        if (!flag.load(std::memory_order_acquire)) return true;
        PassTurn();
        return false;
    }

    void unlock() {
        std::lock_guard hold(lock_);
        PassTurn();
    }

    // Lets waiters in lock_unless look at their flag again.
    void wake() {
        std::lock_guard hold(lock_);
        for (auto &slot : slots_) slot.notify_all();
    }

private:
    // Waiters sleep on the slot of their ticket, so a turn passing wakes the
    // next in line only, not every waiter (tickets share a slot only with
    // more waiters than slots).
    std::condition_variable &SlotOf(uint64_t ticket) { return slots_[static_cast<size_t>(ticket % kSlots)]; }

    // To the next ticket that still waits, and wakes it. Under lock_.
    void PassTurn() {
        ++serving_;
        while (!given_up_.empty() && *given_up_.begin() == serving_) {
            given_up_.erase(given_up_.begin());
            ++serving_;
        }
        SlotOf(serving_).notify_all();
    }

    static constexpr uint64_t kSlots = 32;
    std::mutex lock_;
    std::array<std::condition_variable, kSlots> slots_;
    std::atomic<uint64_t> next_{0};
    uint64_t serving_ = 0;           // under lock_
    std::set<uint64_t> given_up_;    // tickets whose holders left the line; under lock_
};
