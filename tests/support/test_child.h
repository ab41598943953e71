// A test's body run in a child process: a crash, an abort or a hang there
// becomes a status the test reads, not the end of the test run. The child
// ends with the limit however it goes: killed once its time is up.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "poll_until.h"

namespace testchild {

struct Outcome {
    int status = -1;  // the exit status; 128 + the signal that ended it; -1 when it hung
    std::string stderrText;
    bool hung() const { return status == -1; }
    bool died() const { return status >= 128; }
};

// Runs `body` in a child with its stderr kept; `body` ends the child with
// _exit (or exit) and its status. Killed when it did not end within `limit`.
template <class Body>
Outcome Run(Body body, std::chrono::duration<double> limit) {
    std::string pattern = (std::filesystem::temp_directory_path() / "chanplay-stderr-XXXXXX").string();
    const int err = mkstemp(pattern.data());
    Outcome out;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err, 2);
        body();
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && !testwait::PollUntil("the child's end", limit, [&] { return waitpid(pid, &status, WNOHANG) != 0; },
                                        std::chrono::milliseconds(10))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
    }
    if (pid > 0 && status != -1) out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream text(pattern);
    // The leak checker's list of threads in a forked child still holds the
    // parent's (the fixtures' forking thread), which it cannot stop: its
    // notice of that is about the test process, not the library.
    for (std::string line; std::getline(text, line);)
        if (line.find("was not suspended. False leaks are possible.") == std::string::npos) out.stderrText += line + '\n';
    close(err);
    unlink(pattern.c_str());
    return out;
}

}  // namespace testchild
