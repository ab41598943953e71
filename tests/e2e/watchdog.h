// Turns a hang into a failure: a call into the library that blocks cannot be
// interrupted, so when the deadline passes the whole test process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace e2e {

class Watchdog {
public:
    Watchdog() : thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // What runs now, and how long it may take before the process is ended.
    void Arm(std::string what, std::chrono::duration<double> limit) {
        {
            std::lock_guard lock(lock_);
            what_ = std::move(what);
            deadline_ = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
            armed_ = true;
        }
        changed_.notify_all();
    }
    void Disarm() {
        std::lock_guard lock(lock_);
        armed_ = false;
    }

private:
    void Watch() {
        std::unique_lock lock(lock_);
        while (!done_) {
            if (!armed_) {
                changed_.wait(lock);
                continue;
            }
            const auto deadline = deadline_;
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && armed_ && !done_ &&
                deadline_ == deadline) {
                std::fprintf(stderr, "\nHANG: %s did not return in time\n", what_.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_{};
    bool armed_ = false;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace e2e
