// A thread of the adapter's own that makes the framework calls which can
// block without limit (state changes: opening the output, joining streaming
// threads). Callers wait for it with a deadline, so no call of theirs can
// hang; a worker stuck in such a call is left behind, and whatever its jobs
// hold is freed if the call ever returns.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace media::gst {

class Worker {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    // Null when no thread can be made (address space or threads exhausted).
    static std::unique_ptr<Worker> Start() noexcept;
    // Lets the thread end once its jobs are done, without waiting for them.
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Runs `job` on the worker after those already posted; true when it
    // finished by `deadline`, false when it is still queued or running.
    bool Call(Job job, Clock::time_point deadline);
    // Runs `job` on the worker after those already posted, without waiting.
    void Post(Job job);

    struct State;

private:
    explicit Worker(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace media::gst
