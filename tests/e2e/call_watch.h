// A watchdog for calls made from many threads at once: each thread has a
// slot it arms around every call. A call past its limit ends the process,
// since a call blocked inside the library cannot be interrupted. Also keeps
// the longest call seen.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class CallWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit CallWatch(size_t slots, std::chrono::duration<double> limit)
        : limit_(std::chrono::duration_cast<Clock::duration>(limit)), slots_(slots), thread_([this] { Watch(); }) {}
    ~CallWatch() {
        {
            std::lock_guard lock(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    CallWatch(const CallWatch &) = delete;
    CallWatch &operator=(const CallWatch &) = delete;

    // Runs `call` in slot `slot` under the limit; `what` names it should it hang.
    template <class Call>
    auto Run(size_t slot, const char *what, Call call) {
        const auto began = Clock::now();
        {
            std::lock_guard lock(lock_);
            slots_[slot] = {what, began + limit_, true};
        }
        auto result = call();
        const auto took = Clock::now() - began;
        std::lock_guard lock(lock_);
        slots_[slot].armed = false;
        if (took > longest_) {
            longest_ = took;
            longestWhat_ = what;
        }
        return result;
    }

    std::chrono::duration<double> longest() const {
        std::lock_guard lock(lock_);
        return longest_;
    }
    std::string longestWhat() const {
        std::lock_guard lock(lock_);
        return longestWhat_;
    }

private:
    struct Slot {
        const char *what = "";
        Clock::time_point deadline{};
        bool armed = false;
    };

    void Watch() {
        std::unique_lock lock(lock_);
        while (!done_) {
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            const auto now = Clock::now();
            for (size_t i = 0; i < slots_.size(); ++i) {
                if (slots_[i].armed && now > slots_[i].deadline) {
                    std::fprintf(stderr, "\nHANG: %s on thread %zu did not return in time\n", slots_[i].what, i);
                    std::fflush(stderr);
                    std::_Exit(3);
                }
            }
        }
    }

    const Clock::duration limit_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    Clock::duration longest_{};
    std::string longestWhat_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace e2e
