#include "gst_worker.h"

#include "gst_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace media::gst {

// Shared by the handle and the thread, so that either may go first.
struct Worker::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    uint64_t posted = 0;
    uint64_t done = 0;
    bool quit = false;

    void Loop() {
        std::unique_lock hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return quit || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            hold.unlock();
            try {
                job();
                job = nullptr;  // what it held goes here, on this thread
            } catch (...) {
                job = nullptr;  // out of memory: the thread goes on with the next
            }
            hold.lock();
            ++done;
            changed.notify_all();
        }
    }

    uint64_t Push(Job job) {
        std::lock_guard hold(lock);
        jobs.push_back(std::move(job));
        changed.notify_all();
        return ++posted;
    }

    bool WaitFor(uint64_t ticket, Clock::time_point deadline) {
        std::unique_lock hold(lock);
        return changed.wait_until(hold, deadline, [&] { return done >= ticket; });
    }
};

std::unique_ptr<Worker> Worker::Start() noexcept {
    try {
        auto state = std::make_shared<State>();
        if (!StartThread([state] { state->Loop(); })) return nullptr;
        return std::unique_ptr<Worker>(new Worker(std::move(state)));
    } catch (...) {
        return nullptr;
    }
}

Worker::~Worker() {
    std::lock_guard hold(state_->lock);
    state_->quit = true;
    state_->changed.notify_all();
}

// The job may end this handle's owner, and the handle with it: only the
// shared state is used once it is posted.
bool Worker::Call(Job job, Clock::time_point deadline) {
    const auto state = state_;
    return state->WaitFor(state->Push(std::move(job)), deadline);
}

void Worker::Post(Job job) {
    const auto state = state_;
    state->Push(std::move(job));
}

}  // namespace media::gst
