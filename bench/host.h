// A bench host running in a process of its own (hosts/host_loop.h): ours
// over the shipped library, or one of the peers. The bench speaks to it a
// line at a time and reads its CPU time and memory from outside.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

enum class Who { kOurs, kSdl, kOpenAl };
const char *NameOf(Who who);
// Every contestant, ours first; and the peers alone.
constexpr Who kEveryone[] = {Who::kOurs, Who::kSdl, Who::kOpenAl};
constexpr Who kPeers[] = {Who::kSdl, Who::kOpenAl};

// Where the hosts and the library under measure are.
struct Programs {
    std::string oursHost, sdlHost, openAlHost, library;
};

class Host {
public:
    // Starts the host of `who`; throws when it cannot.
    Host(Who who, const Programs &programs);
    ~Host();  // asks it to quit, and kills it when it does not
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Sends one command and returns the words of its answer; throws when
    // the host ends or takes more than `seconds` to answer.
    std::vector<std::string> Ask(const std::string &command, double seconds = 15);
    // Ask, and the answer's words as numbers.
    std::vector<double> Numbers(const std::string &command, double seconds = 15);

    Who who() const { return who_; }
    pid_t pid() const { return pid_; }

private:
    Who who_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
};

// A call the host timed: its result, and when it was made and returned (s).
struct Timed {
    int result;
    double call, back;
};
Timed AskTimed(Host &host, const std::string &command);
