/*
 * Reads CPU time, memory and context switches of other processes from /proc, and keeps the cores
 * busy while something else is measured. The CPU figures are running totals: a caller takes one
 * before and one after a stretch and passes both to CpuBetween. Processes may end while they are
 * being read, so unreadable ones give -1 or are left out of sums. The load comes from a second
 * copy of the program, which Burners starts and kills and in which Burn spins.
 */
#include "proc_stats.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

extern char **environ;

namespace {

// The fields after the command name in /proc/PID/stat, from field 3 on.
std::vector<std::string> StatFields(const std::string &path, std::string *name = nullptr) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command name may itself hold spaces and brackets, so it runs from the first "(" to the
    // last ")": "12 (a) b) S 1" gives the name "a) b" and the fields "S" and "1". Field n of the
    // file is therefore at index n - 3.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return {};
    if (name) *name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

}  // namespace

CpuTime CpuOf(pid_t pid) {
    CpuTime time;
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto f = StatFields(proc + "/stat");
    // Index 12 is read below, so fewer than 13 fields means the process is gone or unreadable,
    // marked by -1.
    if (f.size() < 13) return {-1, -1};
    // utime and stime are fields 14 and 15: the whole thread group's.
    time.process = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    // With the error code, a task directory that cannot be opened gives an empty loop instead of
    // an exception.
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(proc + "/task", error)) {
        // The first number is the thread's time on a CPU in nanoseconds, far finer than clock
        // ticks, but threads that have ended are no longer listed.
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns) time.threads += ns * 1e-9;
    }
    return time;
}

// The thread sum loses the time of threads that ended in between, while the process total keeps it
// in coarse ticks. If threads goes from 5 to 4 s and process from 5 to 6.5 s, the result is 1.5 s.
double CpuBetween(const CpuTime &from, const CpuTime &to) {
    return std::max(to.threads - from.threads, to.process - from.process);
}

CpuTime CpuOf(const std::vector<pid_t> &pids) {
    CpuTime sum;
    for (pid_t pid : pids) {
        const CpuTime one = CpuOf(pid);
        // Skipped, so that the -1 marks are not added into the sum.
        if (one.process < 0) continue;
        sum.threads += one.threads;
        sum.process += one.process;
    }
    return sum;
}

// The second number in statm counts resident pages: 2560 pages of 4096 bytes are 10 MiB.
double ResidentMiB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = -1;
    if (!(statm >> size >> resident)) return -1;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // in kB
    return -1;
}

// The text matched below occurs in both the voluntary and the nonvoluntary line, so both are
// summed, over the threads alive now.
long ContextSwitches(pid_t pid) {
    long sum = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos) sum += std::stol(line.substr(line.find(':') + 1));
    }
    return sum;
}

std::vector<pid_t> ServerProcesses() {
    static const std::set<std::string> kNames{"pulseaudio", "pipewire", "pipewire-pulse", "wireplumber"};
    std::vector<pid_t> pids;
    const std::string self = std::to_string(getpid());
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string name;
        const auto f = StatFields(entry.path() / "stat", &name);
        // Index 1 is the parent's id: only direct children of this process count, not the
        // desktop's own sound server.
        if (f.size() > 1 && f[1] == self && kNames.count(name)) pids.push_back(std::stoi(id));
    }
    return pids;
}

Burners::Burners(const char *self) {
    const std::string threads = std::to_string(std::thread::hardware_concurrency());
    std::vector<std::string> args{self, "--burn", threads};
    std::vector<char *> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn has
    // returned.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, self, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

Burners::~Burners() {
    if (pid_ <= 0) return;
    // The loops never end by themselves; the wait then reaps the child so that no zombie remains.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

int Burn(int threads) {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the death signal was set, the signal would never come; a changed
    // parent id reveals that.
    if (getppid() != parent) return 1;
    // Each loop counts on its own, so that they load the cores and not a shared cache line.
    const auto spin = [] {
        std::atomic<unsigned long> count{0};
        for (;;) count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    };
    std::vector<std::thread> loops;
    // Starts at 1 because the calling thread runs a loop too: 4 makes three new threads.
    for (int i = 1; i < threads; ++i) loops.emplace_back(spin);
    spin();
    return 0;
}
