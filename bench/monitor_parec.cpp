// PulseAudio's monitor through parec, each read stamped as it arrives. With
// 5 ms fragments the reads follow the sink's own blocks (2.5 ms behind the
// server's short-latency stream), so the stamps sit a fraction of a
// millisecond behind the play times.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "child_process.h"
#include "figures.h"
#include "monitor.h"

namespace {

class ParecMonitor final : public Monitor {
public:
    ParecMonitor() : Monitor(false) {
        int ends[2];
        // O_CLOEXEC keeps both ends from leaking into other programs this process starts.
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = childproc::Spawn({"parec", "-d", "out.monitor", "--raw", "--format=float32le",
                                 "--rate=" + std::to_string(Heard::kRate), "--channels=2", "--latency-msec=5"},
                                ends[1]);
        // parec must hold the only write end. Were this copy left open, read() would not see end
        // of file after parec ends, and the join in Stop() would wait forever.
        close(ends[1]);
        fd_ = ends[0];
        if (pid_ <= 0) {
            close(fd_);
            throw std::runtime_error("parec did not start");
        }
        reader_ = std::thread([this] { Read(); });
        const double deadline = Now() + 5;
        while (!started_.load() && Now() < deadline) Sleep(0.005);
        // The destructor does not run when a constructor throws, so Stop() is called by hand;
        // destroying a joinable thread would terminate the program.
        if (!started_.load()) {
            Stop();
            throw std::runtime_error("the monitor gives no sound");
        }
    }
    ~ParecMonitor() override { Stop(); }

private:
    // The order matters: ending parec makes the reader's read() return 0, the join waits for it to
    // leave, and only then is the descriptor closed.
    void Stop() {
        childproc::End(pid_);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    void Read() {
        constexpr std::size_t kFrame = 2 * sizeof(float);
        // Carries the bytes of an incomplete frame over to the next read. A frame is 8 bytes, so a
        // read of 20 gives two frames and leaves 4 bytes here.
        std::string pending;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // Taken before any other work, so that copying does not add to the stamp.
            const double arrived = Now();
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            const std::size_t frames = pending.size() / kFrame;
            std::vector<float> samples(frames * 2);
            std::memcpy(samples.data(), pending.data(), frames * kFrame);
            pending.erase(0, frames * kFrame);
            Add(samples.data(), frames, arrived);
            started_.store(true);
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> started_{false};
};

}  // namespace

std::unique_ptr<Monitor> StartParecMonitor() { return std::make_unique<ParecMonitor>(); }
