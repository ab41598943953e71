// Server::Record and its Recording: parec on the null sink's monitor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "child_process.h"
#include "poll_until.h"
#include "sound_server.h"

namespace soundserver {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChannels = 2;  // the null sink's

// Whether `pactl list short KIND` names anything.
bool Listed(const char *kind) {
    std::string out;
    return childproc::Run({"pactl", "list", "short", kind}, std::chrono::milliseconds(3000), &out) && !out.empty();
}

}  // namespace

std::unique_ptr<Server::Recording> Server::Record(const std::string &sink) {
    std::this_thread::sleep_until(shortFrom_);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return nullptr;
    std::unique_ptr<Recording> rec(new Recording());
    rec->pid_ = childproc::Spawn({"parec", "--server=" + address(), "-d", sink + ".monitor", "--raw", "--format=float32le",
                                  "--rate=" + std::to_string(kRate), "--channels=" + std::to_string(kChannels),
                                  "--latency-msec=5"},
                                 pipe[1]);
    ::close(pipe[1]);
    rec->fd_ = pipe[0];
    if (rec->pid_ <= 0) return nullptr;
    rec->reader_ = std::thread([r = rec.get()] { r->Read(); });
    // Recording has begun once the server lists parec as a source output
    // (an idle null sink hands out its first samples only seconds later).
    if (testwait::PollUntil("the recorder listed", std::chrono::seconds(5),
                            [&] { return rec->seconds() > 0 || Listed("source-outputs"); },
                            std::chrono::milliseconds(10))) {
        rec->began_ = Clock::now();
        return rec;
    }
    std::fprintf(stderr, "the %s did not list the recorder within 5 s\n", Name(kind_));
    PrintLogs();
    return nullptr;
}

Server::Recording::~Recording() {
    childproc::End(pid_);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

// Mono as the mean of the channels: PulseAudio's own downmix of the
// monitor averages them, PipeWire's adds them at -3 dB each.
void Server::Recording::Read() {
    char buffer[4096];
    std::string pending;
    constexpr size_t kFrame = kChannels * sizeof(float);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        const size_t frames = pending.size() / kFrame;
        std::lock_guard lock(lock_);
        for (size_t f = 0; f < frames; ++f) {
            float frame[kChannels];
            std::memcpy(frame, pending.data() + f * kFrame, kFrame);
            samples_.push_back((frame[0] + frame[1]) / kChannels);
        }
        pending.erase(0, frames * kFrame);
    }
}

std::vector<float> Server::Recording::samples() const {
    std::lock_guard lock(lock_);
    return samples_;
}

std::vector<float> Server::Recording::samplesUntilNow() const {
    const double until = std::chrono::duration<double>(Clock::now() - began_).count() - 0.02;
    testwait::PollUntil("the recording up to now", std::chrono::seconds(5), [&] { return seconds() >= until; },
                        std::chrono::milliseconds(10));
    return samples();
}

double Server::Recording::seconds() const {
    std::lock_guard lock(lock_);
    return static_cast<double>(samples_.size()) / kRate;
}

}  // namespace soundserver
