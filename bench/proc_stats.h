// What the kernel tells of a process from outside: CPU time, resident
// memory, context switches; and the processes of the private sound server.
#pragma once

#include <sys/types.h>

#include <vector>

// CPU seconds of `pid` so far: the larger of what its live threads ran
// (schedstat, in nanoseconds) and the process's user plus system time
// (stat, in clock ticks, which counts ended threads too); -1 when gone.
// Differences of it are what a window is measured by.
struct CpuTime {
    double threads = 0, process = 0;
};
CpuTime CpuOf(pid_t pid);
// The CPU seconds between two readings.
double CpuBetween(const CpuTime &from, const CpuTime &to);
// The sum over `pids`.
CpuTime CpuOf(const std::vector<pid_t> &pids);
// Resident memory in MiB; -1 when gone.
double ResidentMiB(pid_t pid);
// The most it was resident so far (VmHWM), in MiB; -1 when gone.
double PeakResidentMiB(pid_t pid);
// Voluntary plus involuntary context switches of its live threads so far.
long ContextSwitches(pid_t pid);

// The sound server's processes among this process's children (PulseAudio;
// PipeWire, its PulseAudio service and its session manager).
std::vector<pid_t> ServerProcesses();

// One busy loop per core in a child process (this program run again with
// `--burn`), ended by the destructor.
class Burners {
public:
    explicit Burners(const char *self);
    ~Burners();
    Burners(const Burners &) = delete;
    Burners &operator=(const Burners &) = delete;

private:
    pid_t pid_ = -1;
};
// What `--burn` runs: `threads` busy loops until the parent ends it.
int Burn(int threads);
