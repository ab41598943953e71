/*
 * Runs a bench host as a child process and talks to it over two pipes, a command line out and an
 * answer line back. The constructor spawns the program, Ask exchanges one line, and Numbers and
 * AskTimed turn the words of the answer into figures. Answers are matched to commands by order
 * alone, so one command must be answered before the next is sent.
 */
#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "figures.h"

extern char **environ;

const char *NameOf(Who who) {
    return who == Who::kOurs ? "ours" : who == Who::kSdl ? "SDL_mixer" : "OpenAL Soft";
}

Host::Host(Who who, const Programs &programs) : who_(who) {
    std::vector<std::string> args{who == Who::kOurs  ? programs.oursHost
                                  : who == Who::kSdl ? programs.sdlHost
                                                     : programs.openAlHost};
    if (who == Who::kOurs) args.push_back(programs.library);
    // These point into the strings of args, which must stay unchanged until the spawn.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int toHost[2], fromHost[2];
    // Close-on-exec keeps these ends out of other hosts, which would otherwise hold this one's
    // stdin open; the copies made by dup2 do not inherit the flag.
    if (pipe2(toHost, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipe2(fromHost, O_CLOEXEC) != 0) {
        close(toHost[0]);
        close(toHost[1]);
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHost[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromHost[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, a host that dies shows up as end of file in Ask.
    close(toHost[0]);
    close(fromHost[1]);
    in_ = toHost[1];
    out_ = fromHost[0];
    if (spawned != 0) {
        pid_ = -1;
        // The destructor does not run when the constructor throws, so the pipes are closed here.
        close(in_);
        close(out_);
        throw std::runtime_error("cannot start " + args[0]);
    }
}

Host::~Host() {
    if (in_ >= 0) {
        const char quit[] = "quit\n";
        [[maybe_unused]] auto written = write(in_, quit, sizeof quit - 1);
        close(in_);
    }
    if (pid_ > 0) {
        int status = 0;
        const double deadline = Now() + 3;
        // Zero means still running; after 3 s the host is killed, and the second waitpid reaps it.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (out_ >= 0) close(out_);
}

std::vector<std::string> Host::Ask(const std::string &command, double seconds) {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error(std::string(NameOf(who_)) + " host is gone (" + command + ")");
    // One deadline covers the whole answer, however many reads it arrives in.
    const double deadline = Now() + seconds;
    std::size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
        pollfd ready{out_, POLLIN, 0};
        const int left = static_cast<int>((deadline - Now()) * 1000);
        if (left <= 0 || poll(&ready, 1, left) <= 0)
            throw std::runtime_error(std::string(NameOf(who_)) + " host did not answer " + command);
        char buffer[512];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error(std::string(NameOf(who_)) + " host ended at " + command);
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    std::istringstream words(pending_.substr(0, end));
    // Bytes after the newline stay for the next call.
    pending_.erase(0, end + 1);
    std::vector<std::string> answer;
    for (std::string w; words >> w;) answer.push_back(w);
    if (!answer.empty() && answer[0] == "error")
        throw std::runtime_error(std::string(NameOf(who_)) + " host refused " + command);
    return answer;
}

std::vector<double> Host::Numbers(const std::string &command, double seconds) {
    std::vector<double> values;
    for (const auto &w : Ask(command, seconds)) {
        try {
            values.push_back(std::stod(w));
        } catch (const std::exception &) {
            // The zero keeps later words in place: "ok 12.5" gives 0 and 12.5.
            values.push_back(0);  // "ok" and "fail" lead some answers
        }
    }
    return values;
}

Timed AskTimed(Host &host, const std::string &command) {
    const auto v = host.Numbers(command);
    if (v.size() != 3) throw std::runtime_error("unexpected answer to " + command);
    // Nanoseconds become seconds: "3 2000000000 2004000000" gives result 3, call 2.0 and back
    // 2.004.
    return {static_cast<int>(v[0]), v[1] * 1e-9, v[2] * 1e-9};
}
