// Helper processes a test starts (sound servers, recorders, their tools),
// made to end with the test however it ends: each asks the kernel for
// SIGKILL when this process goes, a crash or a kill included.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace childproc {

// Runs `args` (the program looked up in PATH) with this process's
// environment; stdout to `out` and stderr to `err`, each /dev/null when -1;
// stdin from /dev/null. Its pid, or -1 when it could not start.
//
// The kernel ends a child when the thread that forked it ends, so a child
// asked for by any thread but the main one is forked by a thread that lives
// as long as this process.
pid_t Spawn(const std::vector<std::string> &args, int out = -1, int err = -1);

// Waits for `pid` to end; its wait status.
int Wait(pid_t pid);

// Whether `pid` ended within `limit`; when it did, `status` holds its wait status.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int *status = nullptr);

// Ends `pid` (SIGTERM, SIGKILL after 3 s), waits for it and sets it to -1.
void End(pid_t &pid);

// Runs `args` to its end, `limit` at most (it is killed then): whether it
// exited with 0. Its stdout is appended to `out` when given.
bool Run(const std::vector<std::string> &args, std::chrono::milliseconds limit, std::string *out = nullptr);

}  // namespace childproc
