#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "poll_until.h"

extern char **environ;

namespace childproc {

namespace {

using Clock = std::chrono::steady_clock;

// A thread that forks the children asked for by threads other than the
// main one, and never ends, so that no child is killed early by the end of
// the thread that asked for it. Made only when needed: a process forked with
// it would carry a thread that is not there (sanitizers' leak checks say so).
class Forker {
public:
    explicit Forker(Forker *before) : before_(before) { std::thread([this] { Loop(); }).detach(); }

    pid_t Fork(std::function<pid_t()> job) {
        std::packaged_task<pid_t()> task(std::move(job));
        auto pid = task.get_future();
        {
            std::lock_guard hold(lock_);
            jobs_.push_back(std::move(task));
        }
        wake_.notify_one();
        return pid.get();
    }

private:
    void Loop() {
        for (;;) {
            std::unique_lock hold(lock_);
            wake_.wait(hold, [this] { return !jobs_.empty(); });
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
        }
    }

    Forker *before_;  // its parent process's, still reachable for leak checkers
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<pid_t()>> jobs_;
};

// A forked test process has no forking thread: it makes one of its own.
std::mutex g_made;
Forker *g_forker = nullptr;
Forker *g_parents = nullptr;

Forker &TheForker() {
    static const bool hooked = [] {
        pthread_atfork([] { g_made.lock(); }, [] { g_made.unlock(); },
                       [] {
                           g_made.unlock();
                           if (g_forker) g_parents = g_forker;  // its thread stayed behind
                           g_forker = nullptr;
                       });
        return true;
    }();
    (void)hooked;
    std::lock_guard hold(g_made);
    if (!g_forker) g_forker = new Forker(g_parents);
    return *g_forker;
}

std::string InPath(const std::string &program) {
    if (program.find('/') != std::string::npos) return program;
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(from, to - from)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        from = to + 1;
    }
    return {};
}

}  // namespace

pid_t Spawn(const std::vector<std::string> &args, int out, int err) {
    if (args.empty()) return -1;
    const std::string path = InPath(args[0]);
    if (path.empty()) return -1;
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return -1;
    const pid_t parent = getpid();
    const auto launch = [&]() -> pid_t {
        const pid_t child = fork();
        if (child != 0) return child;
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent went before the request took hold
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        dup2(null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(err >= 0 ? err : null, 2);
        execve(path.c_str(), argv.data(), environ);
        _exit(127);
    };
    // The main thread lasts as long as the process.
    const pid_t pid = gettid() == parent ? launch() : TheForker().Fork(launch);
    close(null);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int *status) {
    int got = 0;
    const auto ended = testwait::PollUntil("the child's end", limit, [&] {
        const pid_t r = waitpid(pid, &got, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    }, std::chrono::milliseconds(5));
    if (!ended) return false;
    if (status) *status = got;
    return true;
}

void End(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    if (!WaitFor(pid, std::chrono::seconds(3))) {
        kill(pid, SIGKILL);
        Wait(pid);
    }
    pid = -1;
}

bool Run(const std::vector<std::string> &args, std::chrono::milliseconds limit, std::string *out) {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) return false;
    pid_t pid = Spawn(args, pipe[1]);
    close(pipe[1]);
    const auto deadline = Clock::now() + limit;
    char buffer[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{pipe[0], POLLIN, 0};
        if (pid <= 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) break;
        const ssize_t n = read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out) out->append(buffer, static_cast<size_t>(n));
    }
    close(pipe[0]);
    if (pid <= 0) return false;
    int status = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!WaitFor(pid, std::max(left, std::chrono::milliseconds(0)), &status)) {
        kill(pid, SIGKILL);
        Wait(pid);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace childproc
