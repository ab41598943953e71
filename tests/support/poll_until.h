// Waiting for what another thread or process brings about: the condition is
// asked again and again until it holds or the limit passes, so a hang becomes
// a failure and a fast machine waits no longer than it must.
#pragma once

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

namespace testwait {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// How a wait went: true when the condition held, and after how long (the
// whole limit when it never did).
struct Waited {
    bool held = false;
    Seconds took{};
    std::string awaited;
    Seconds limit{};

    explicit operator bool() const { return held; }

    // For a failure's message: what was awaited, and for how long.
    std::string Message() const {
        char text[64];
        if (held)
            std::snprintf(text, sizeof text, " after %.3f s", took.count());
        else
            std::snprintf(text, sizeof text, " not so after %.3f s", limit.count());
        return awaited + text;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Waited &w) { return out << w.Message(); }

// For `every`: no sleep between two asks, only a yield.
inline constexpr Clock::duration kYieldOnly{};

// Asks `condition` until it returns true or `limit` has passed, sleeping
// `every` between two asks (yielding only, when `every` is zero). Asked at
// least once, and not again once the limit has passed.
template <class Condition>
Waited PollUntil(std::string awaited, Seconds limit, Condition condition,
                 Clock::duration every = std::chrono::milliseconds(2)) {
    const auto start = Clock::now();
    for (;;) {
        if (condition()) return {true, Clock::now() - start, std::move(awaited), limit};
        if (Clock::now() - start > limit) return {false, limit, std::move(awaited), limit};
        if (every > Clock::duration::zero())
            std::this_thread::sleep_for(every);
        else
            std::this_thread::yield();
    }
}

}  // namespace testwait
