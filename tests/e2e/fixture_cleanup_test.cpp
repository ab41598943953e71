// A test process killed in the middle of a server test leaves none of the
// processes its fixture started behind: the server's own and the recorder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "poll_until.h"
#include "sound_server.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

struct Found {
    pid_t pid;
    std::string name;
};

// The processes whose environment holds the entry `marker` (NAME=VALUE).
std::vector<Found> Carrying(const std::string &marker) {
    std::vector<Found> found;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(environ), std::istreambuf_iterator<char>()};
        if (text.find('\0' + marker + '\0') == std::string::npos && text.rfind(marker + '\0', 0) != 0) continue;
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        found.push_back({static_cast<pid_t>(std::stol(pid)), name});
    }
    return found;
}

std::string Listing(const std::vector<Found> &found) {
    std::string text;
    for (const auto &f : found) text += f.name + " (" + std::to_string(f.pid) + ") ";
    return text;
}

bool Names(const std::vector<Found> &found, const std::string &name) {
    for (const auto &f : found)
        if (f.name == name) return true;
    return false;
}

// Where the child's fixture starts its processes: from the test's own
// thread, or from a thread that ended before the kill (they must outlive it).
class FixtureCleanupTest : public ::testing::TestWithParam<bool> {};

TEST_P(FixtureCleanupTest, ATestProcessKilledMidTestLeavesNoServerProcess) {
    const bool fromEndedThread = GetParam();
    const auto kind = soundserver::Server::Chosen();
    const std::string marker = "CHANPLAY_FIXTURE_PROBE=" + std::to_string(getpid()) + "-" +
                               std::to_string(Clock::now().time_since_epoch().count());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A server test, as far as its fixture goes: a server, a recording.
        close(ready[0]);
        putenv(const_cast<char *>(marker.c_str()));  // what the fixture's processes inherit
        soundserver::Server server;
        std::unique_ptr<soundserver::Server::Recording> recording;
        const auto start = [&] { return server.Start() && (recording = server.Record()) != nullptr; };
        bool started = false;
        if (fromEndedThread) {
            std::thread([&] { started = start(); }).join();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to take down what it started
        } else {
            started = start();
        }
        if (!started) _exit(1);
        const char yes = 'y';
        if (write(ready[1], &yes, 1) != 1) _exit(3);
        for (;;) pause();
    }
    ASSERT_GT(child, 0);
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char got = 0;
    const bool started = poll(&p, 1, 30000) == 1 && read(ready[0], &got, 1) == 1;
    close(ready[0]);
    const auto before = Carrying(marker);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    std::vector<Found> left;
    testwait::PollUntil("the child's processes gone", std::chrono::seconds(5), [&] {
        left = Carrying(marker);
        return left.empty();
    }, std::chrono::milliseconds(20));
    for (const auto &f : left) kill(f.pid, SIGKILL);  // this test leaves nothing either

    ASSERT_TRUE(started) << "the child's server did not start";
    std::printf("%s, started from %s: killed with %s\n", soundserver::Server::Name(kind),
                fromEndedThread ? "an ended thread" : "the test's thread", Listing(before).c_str());
    EXPECT_TRUE(Names(before, "parec")) << Listing(before);
    EXPECT_TRUE(Names(before, kind == soundserver::Server::Kind::kPipeWire ? "pipewire-pulse" : "pulseaudio"))
        << Listing(before);
    EXPECT_TRUE(left.empty()) << "left running: " << Listing(left);
}

INSTANTIATE_TEST_SUITE_P(Starts, FixtureCleanupTest, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "FromAnEndedThread" : "FromTheTestsThread"; });

}  // namespace
}  // namespace e2e
