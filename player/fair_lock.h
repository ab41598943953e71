// A lock served in the order it was asked for. Several hosts' threads poll
// the table in tight loops; with a plain mutex one of them can take it again
// and again while a stop waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

class FairLock {
public:
    void lock() {
        std::unique_lock hold(lock_);
        const uint64_t ticket = next_++;
        turn_.wait(hold, [&] { return serving_ == ticket; });
    }

    // Waits for its turn unless `flag` is seen set first; false then, and
    // the turn passes to the next in line.
    bool lock_unless(const std::atomic<int32_t> &flag) {
        if (flag.load(std::memory_order_acquire)) return false;  // no place taken in the line
        std::unique_lock hold(lock_);
        const uint64_t ticket = next_++;
        turn_.wait(hold, [&] { return serving_ == ticket || flag.load(std::memory_order_acquire); });
        if (serving_ != ticket) {
            try {
                given_up_.insert(ticket);
                return false;
            } catch (...) {
                // Out of memory: the place cannot be left, only passed on when its turn comes.
                turn_.wait(hold, [&] { return serving_ == ticket; });
            }
        }
        if (!flag.load(std::memory_order_acquire)) return true;
        PassTurn();
        hold.unlock();
        turn_.notify_all();
        return false;
    }

    void unlock() {
        {
            std::lock_guard hold(lock_);
            PassTurn();
        }
        turn_.notify_all();
    }

    // Lets waiters in lock_unless look at their flag again.
    void wake() {
        { std::lock_guard hold(lock_); }
        turn_.notify_all();
    }

private:
    // To the next ticket that still waits.
    void PassTurn() {
        ++serving_;
        while (!given_up_.empty() && *given_up_.begin() == serving_) {
            given_up_.erase(given_up_.begin());
            ++serving_;
        }
    }

    std::mutex lock_;
    std::condition_variable turn_;
    uint64_t next_ = 0;
    uint64_t serving_ = 0;
    std::set<uint64_t> given_up_;  // tickets whose holders left the line
};
