// chanplay-demo run as a user runs it, beside a private sound server: what
// it printed and how it ended. The demo is a child that ends with the test.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "sound_server.h"
#include "wav_writer.h"

namespace demotest {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// Far past what any run here needs (the library's own wait for a server
// that does not answer included): beyond it the demo hangs.
constexpr std::chrono::milliseconds kHang{30000};

struct Said {
    int status = -1;  // exit status; -1 when it did not exit
    std::string out, err;
    // Whether stdout holds the failure line for `path`.
    bool Failed(const std::string &path, const std::string &reason) const {
        return out.find("  -  failed   " + path + ": " + reason + "\n") != std::string::npos;
    }
};

inline std::string Read(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoReasonTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = server.folder() / "sounds";
        fs::create_directories(folder);
        // An empty ALSA configuration: no default device.
        std::ofstream(server.folder() / "no-alsa.conf");
    }

    // Runs the demo in `folder` with `env` added to this process's
    // environment; as root without the right to read every file when
    // `asUser`, so that a file's permissions hold.
    Said Demo(const std::vector<std::string> &env, const std::vector<std::string> &args, bool asUser = false) {
        std::vector<std::string> command{"env", "-C", folder.string()};
        command.insert(command.end(), env.begin(), env.end());
        if (asUser && geteuid() == 0)
            command.insert(command.end(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search"});
        command.push_back(CHANPLAY_DEMO);
        command.insert(command.end(), args.begin(), args.end());
        const fs::path outFile = server.folder() / "demo.out", errFile = server.folder() / "demo.err";
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t pid = childproc::Spawn(command, out, err);
        close(out);
        close(err);
        Said said;
        int status = 0;
        const auto began = std::chrono::steady_clock::now();
        if (pid < 0) {
            ADD_FAILURE() << "chanplay-demo could not be started";
        } else if (!childproc::WaitFor(pid, kHang, &status)) {
            ADD_FAILURE() << "chanplay-demo still ran after " << kHang.count() << " ms";
            childproc::End(pid);
        } else if (WIFEXITED(status)) {
            said.status = WEXITSTATUS(status);
        }
        said.out = Read(outFile);
        said.err = Read(errFile);
        std::printf("chanplay-demo: %d after %.2f s; it said:\n%s%s", said.status,
                    Seconds(std::chrono::steady_clock::now() - began).count(), said.out.c_str(), said.err.c_str());
        return said;
    }

    std::string Tone(const std::string &name, double seconds, double frequency = 440.0) {
        testfiles::Tone tone;
        tone.rate = 48000;
        tone.seconds = seconds;
        tone.frequency = frequency;
        return Bytes(name, testfiles::WavBytes(testfiles::WavEncoding::kS16, tone));
    }
    std::string Bytes(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
        return name;
    }
    // Bytes no format begins with.
    std::string Noise(const std::string &name) {
        std::vector<uint8_t> bytes(20000);
        uint32_t x = 12345;
        for (auto &b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        return Bytes(name, bytes);
    }

    std::string NoAlsa() const { return "ALSA_CONFIG_PATH=" + (server.folder() / "no-alsa.conf").string(); }
    // No server where the library looks, whatever the machine runs.
    std::string NoServer() const { return "PULSE_SERVER=unix:" + (server.folder() / "nowhere").string(); }

    soundserver::Server server;  // first: it points this process's clients at its folder
    fs::path folder;
};

}  // namespace demotest
