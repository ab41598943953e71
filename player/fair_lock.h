// A lock served in the order it was asked for. Several hosts' threads poll
// the table in tight loops; with a plain mutex one of them can take it again
// and again while a stop waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class FairLock {
public:
    void lock() {
        std::unique_lock hold(lock_);
        const uint64_t ticket = next_++;
        if (Serving() != ticket) Spin(hold, [&] { return Serving() == ticket; });
        turn_.wait(hold, [&] { return Serving() == ticket; });
    }

    // Waits for its turn unless `flag` is seen set first; false then, and
    // the turn passes to the next in line.
    bool lock_unless(const std::atomic<int32_t> &flag) {
        std::unique_lock hold(lock_);
        const uint64_t ticket = next_++;
        auto ready = [&] { return Serving() == ticket || flag.load(std::memory_order_acquire); };
        if (!ready()) Spin(hold, ready);
        turn_.wait(hold, ready);
        if (Serving() != ticket) {
            given_up_.push_back(ticket);
            return false;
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
    // Holders keep the table for microseconds: a waiter that sleeps at once
    // waits for the scheduler to wake it, often far longer than the hold.
    static constexpr auto kSpinLimit = std::chrono::microseconds(50);

    uint64_t Serving() const { return serving_.load(std::memory_order_acquire); }

    // Waits without the mutex, awake, for `ready` or the spin limit.
    template <typename Ready>
    void Spin(std::unique_lock<std::mutex> &hold, Ready ready) {
        hold.unlock();
        const auto until = std::chrono::steady_clock::now() + kSpinLimit;
        while (!ready() && std::chrono::steady_clock::now() < until) {
        }
        hold.lock();
    }

    // To the next ticket that still waits.
    void PassTurn() {
        uint64_t next = serving_.load(std::memory_order_relaxed) + 1;
        for (auto it = std::find(given_up_.begin(), given_up_.end(), next); it != given_up_.end();
             it = std::find(given_up_.begin(), given_up_.end(), ++next))
            given_up_.erase(it);
        serving_.store(next, std::memory_order_release);
    }

    std::mutex lock_;
    std::condition_variable turn_;
    uint64_t next_ = 0;
    std::atomic<uint64_t> serving_{0};  // written under lock_; read by spinning waiters
    std::vector<uint64_t> given_up_;
};
