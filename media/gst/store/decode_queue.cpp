/*
 * Hands posted jobs, oldest first, to threads made on demand; one lock guards the queue, the
 * counts and the stop flag. Once Stop has joined the threads, Post may start new ones.
 */
#include "decode_queue.h"

#include <system_error>

namespace media::gst {

bool DecodeQueue::Post(const Job &job, bool mayStartThread) {
    std::unique_lock lock(lock_);
    if (stopping_) return false;
    try {
        // A thread just made is not idle until it first waits, so two quick posts can start both.
        if (idle_ == 0 && threads_.size() < kThreads && mayStartThread) threads_.emplace_back([this] { Run(); });
    } catch (...) {
        // No thread to be had: those there take it in turn.
    }
    if (threads_.empty()) return false;
    try {
        jobs_.push_back(job);
    } catch (...) {
        return false;
    }
    changed_.notify_one();
    return true;
}

void DecodeQueue::Run() {
    std::unique_lock lock(lock_);
    for (;;) {
        ++idle_;
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        job();
        // Lets go of what the job captured outside the lock, while busy still counts it.
        job = nullptr;
        lock.lock();
        --running_;
    }
}

size_t DecodeQueue::busy() const {
    std::lock_guard lock(lock_);
    return jobs_.size() + running_;
}

void DecodeQueue::Stop() {
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        dropped.swap(jobs_);
        threads.swap(threads_);
    }
    changed_.notify_all();
    dropped.clear();
    for (auto &thread : threads) thread.join();
    std::lock_guard lock(lock_);
    // Only after the joins: cleared sooner, a worker could miss it and wait on, and its join would
    // hang.
    stopping_ = false;
}

}  // namespace media::gst
