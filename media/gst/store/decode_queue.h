// The threads that decode sounds ahead of the mixer, off the callers'
// threads: at most two, taking queued decodes in turn, started with the
// first decode and ended by Stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace media::gst {

class DecodeQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;
    static constexpr size_t kThreads = 2;

    ~DecodeQueue() { Stop(); }

    // Queues `job`; false, leaving it to the caller, when no thread can run
    // it (none can be made, or none may be where `mayStartThread` is false).
    bool Post(const Job &job, bool mayStartThread);
    // Drops what is queued (freed on this thread), lets the jobs under way
    // end (they watch for it), and waits for the threads.
    void Stop();
    // Jobs queued or running.
    size_t busy() const;

private:
    void Run();

    mutable std::mutex lock_;  // the queue and the thread list; never held while a job runs
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    size_t running_ = 0;
    bool stopping_ = false;
};

}  // namespace media::gst
