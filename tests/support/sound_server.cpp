#include "sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace soundserver {

namespace {

using Clock = std::chrono::steady_clock;

// Runs `args` with this process's environment; stdout to `out` (or /dev/null), stderr to /dev/null.
pid_t Spawn(const std::vector<std::string> &args, int out = -1) {
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void End(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            Wait(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
}

// Whether `pactl list short KIND` names anything.
bool Listed(const char *kind) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
    const pid_t pid = Spawn({"pactl", "list", "short", kind}, pipe[1]);
    ::close(pipe[1]);
    char buffer[256];
    bool any = false;
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        any = true;
    }
    ::close(pipe[0]);
    if (pid > 0) Wait(pid);
    return any;
}

}  // namespace

Server::Server() {
    std::string pattern = (std::filesystem::temp_directory_path() / "chanplay-pulse-XXXXXX").string();
    if (char *made = mkdtemp(pattern.data())) folder_ = made;
    std::filesystem::create_directories(folder_ / "rt");
    std::filesystem::permissions(folder_ / "rt", std::filesystem::perms::owner_all);
    // What PulseAudio clients of this process, and the server, go by. The
    // framework's plugin cache stays where it was, or every test would rebuild it.
    if (!getenv("XDG_CACHE_HOME"))
        if (const char *home = getenv("HOME")) setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);
    setenv("HOME", folder_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (folder_ / "rt").c_str(), 1);
    setenv("PULSE_STATE_PATH", (folder_ / "rt").c_str(), 1);
    unsetenv("PULSE_SERVER");
}

Server::~Server() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Without rewinds: a sink that rewinds to mix a new stream in sooner
// rewrites what its monitor has already handed out, and the recording then
// lacks the first milliseconds of every other start.
bool Server::Start() {
    if (pid_ > 0) return true;
    pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                  "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=out norewinds=1 rate=48000"});
    if (pid_ <= 0) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const pid_t probe = Spawn({"pactl", "info"});
        if (probe > 0) {
            const int status = Wait(probe);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                keeper_ = Spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                 "--latency-msec=10", "/dev/zero"});
                shortFrom_ = Clock::now() + std::chrono::milliseconds(2100);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    End(pid_);
    return false;
}

void Server::Stop() {
    End(keeper_);
    End(pid_);
}

void Server::Freeze() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void Server::Thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

std::unique_ptr<Server::Recording> Server::Record() {
    std::this_thread::sleep_until(shortFrom_);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return nullptr;
    std::unique_ptr<Recording> rec(new Recording());
    rec->pid_ = Spawn({"parec", "-d", "out.monitor", "--raw", "--format=float32le", "--rate=" + std::to_string(kRate),
                       "--channels=1", "--latency-msec=5"},
                      pipe[1]);
    ::close(pipe[1]);
    rec->fd_ = pipe[0];
    if (rec->pid_ <= 0) return nullptr;
    rec->reader_ = std::thread([r = rec.get()] { r->Read(); });
    // Recording has begun once the server lists parec as a source output
    // (an idle null sink hands out its first samples only seconds later).
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (rec->seconds() > 0 || Listed("source-outputs")) {
            rec->began_ = Clock::now();
            return rec;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

Server::Recording::~Recording() {
    End(pid_);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void Server::Recording::Read() {
    char buffer[4096];
    std::string pending;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        const size_t whole = pending.size() / sizeof(float);
        std::lock_guard lock(lock_);
        const size_t at = samples_.size();
        samples_.resize(at + whole);
        std::memcpy(samples_.data() + at, pending.data(), whole * sizeof(float));
        pending.erase(0, whole * sizeof(float));
    }
}

std::vector<float> Server::Recording::samples() const {
    std::lock_guard lock(lock_);
    return samples_;
}

std::vector<float> Server::Recording::samplesUntilNow() const {
    const double until = std::chrono::duration<double>(Clock::now() - began_).count() - 0.02;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (seconds() < until && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return samples();
}

double Server::Recording::seconds() const {
    std::lock_guard lock(lock_);
    return static_cast<double>(samples_.size()) / kRate;
}

long FirstAbove(const std::vector<float> &samples, float threshold, long from) {
    for (long i = std::max(from, 0L); i < static_cast<long>(samples.size()); ++i)
        if (std::fabs(samples[static_cast<size_t>(i)]) > threshold) return i;
    return -1;
}

long LastAbove(const std::vector<float> &samples, float threshold) {
    for (long i = static_cast<long>(samples.size()) - 1; i >= 0; --i)
        if (std::fabs(samples[static_cast<size_t>(i)]) > threshold) return i;
    return -1;
}

double Rms(const std::vector<float> &samples, long from, long to) {
    from = std::max(from, 0L);
    to = std::min(to, static_cast<long>(samples.size()));
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (long i = from; i < to; ++i) sum += double(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double LargestStep(const std::vector<float> &samples, long from, long to) {
    from = std::max(from, 1L);
    to = std::min(to, static_cast<long>(samples.size()));
    double largest = 0.0;
    for (long i = from; i < to; ++i)
        largest = std::max(largest, double(std::fabs(samples[static_cast<size_t>(i)] - samples[static_cast<size_t>(i - 1)])));
    return largest;
}

double Tone(const std::vector<float> &samples, long from, long to, double frequency, int rate) {
    from = std::max(from, 0L);
    to = std::min(to, static_cast<long>(samples.size()));
    if (to <= from) return 0.0;
    double re = 0.0, im = 0.0;
    for (long i = from; i < to; ++i) {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        re += samples[static_cast<size_t>(i)] * std::cos(phase);
        im += samples[static_cast<size_t>(i)] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

}  // namespace soundserver
