// A socket that takes connections and never answers, as a sound server's
// address does when the process behind it is stuck: clients connect and
// wait. It reads what they send and drops it, and counts who connects and
// who is still there.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace soundserver {

class SilentListener {
public:
    // Listens at `path` (its folder made if need be); check listening().
    explicit SilentListener(std::filesystem::path path);
    ~SilentListener();  // closes every connection and removes the socket
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool listening() const { return listener_ >= 0; }
    // Connections taken since it began listening.
    int accepted() const { return accepted_.load(); }
    // Connections whose client has not closed them.
    int open() const;

private:
    void Serve();

    const std::filesystem::path path_;
    int listener_ = -1;
    std::atomic<bool> quit_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex lock_;
    std::vector<int> clients_;  // the serving thread's; counted under lock_
    std::thread thread_;
};

}  // namespace soundserver
