// Counts how often a serialised call (a start, m_Init, m_Dispose) was
// overtaken: made after it, yet returned before it. Calls served in the
// order they came still show a few: in the moment between a call leaving
// the line and returning, the next in line may be served and return first
// (a quick failing start takes microseconds). A call passed over while it
// waited shows as many.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace e2e {

class Overtaking {
public:
    explicit Overtaking(size_t slots) : calls_(slots) {}

    // Runs `call` from slot `slot` (one thread per slot) and notes when it
    // was made and when it returned.
    template <class Call>
    auto Note(size_t slot, Call call) {
        const uint64_t made = clock_.fetch_add(1);
        auto result = call();
        calls_[slot].push_back({made, clock_.fetch_add(1)});
        return result;
    }

    // The most later calls that returned before one call did. Call once the
    // slots' threads are done.
    long Most() const {
        std::vector<Span> all;
        for (const auto &slot : calls_) all.insert(all.end(), slot.begin(), slot.end());
        std::sort(all.begin(), all.end(), [](const Span &a, const Span &b) { return a.made < b.made; });
        long most = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            long overtaken = 0;
            for (size_t j = i + 1; j < all.size() && all[j].made < all[i].returned; ++j)
                if (all[j].returned < all[i].returned) ++overtaken;
            most = std::max(most, overtaken);
        }
        return most;
    }

private:
    struct Span {
        uint64_t made, returned;
    };
    std::atomic<uint64_t> clock_{0};
    std::vector<std::vector<Span>> calls_;
};

}  // namespace e2e
