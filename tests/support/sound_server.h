// A private PulseAudio sound server with a null sink, started by a test so
// that it listens where users listen: the library's system output reaches
// it, and its monitor is recorded. The server lives in a folder of its own;
// this process's environment points PulseAudio clients at it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundserver {

class Server {
public:
    // Makes the folder and points this process's PulseAudio clients at it;
    // nothing runs until Start.
    Server();
    ~Server();  // ends the server and removes its folder
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Starts the server and waits until it answers; false when it did not.
    bool Start();
    // Ends it by its pid and waits for it.
    void Stop();
    // Stops and continues the server process (SIGSTOP, SIGCONT).
    void Freeze();
    void Thaw();
    bool running() const { return pid_ > 0; }
    const std::filesystem::path &folder() const { return folder_; }

    // What the null sink plays, mono float at `kRate`.
    class Recording {
    public:
        ~Recording();
        // Samples recorded so far.
        std::vector<float> samples() const;
        // Waits (5 s at most) until the samples cover the time since the
        // recording began: an idle null sink hands them out in chunks.
        std::vector<float> samplesUntilNow() const;
        double seconds() const;

    private:
        friend class Server;
        Recording() = default;
        void Read();
        pid_t pid_ = -1;
        int fd_ = -1;
        std::chrono::steady_clock::time_point began_;
        std::thread reader_;
        mutable std::mutex lock_;
        std::vector<float> samples_;
    };
    static constexpr int kRate = 48000;
    // Starts recording the monitor; null when parec could not start.
    // Recording begins once `Recording::seconds` moves.
    std::unique_ptr<Recording> Record();

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    // Plays silence at a short latency: a new null sink renders its first
    // two seconds in one block, and only a stream asking for less shortens it.
    pid_t keeper_ = -1;
    std::chrono::steady_clock::time_point shortFrom_{};
};

// Where the sound starts and ends in `samples` (first and last sample above
// `threshold`), in samples; -1 when there is none.
long FirstAbove(const std::vector<float> &samples, float threshold, long from = 0);
long LastAbove(const std::vector<float> &samples, float threshold);
// Root mean square over [from, to) samples.
double Rms(const std::vector<float> &samples, long from, long to);
// Largest step between neighbouring samples over [from, to).
double LargestStep(const std::vector<float> &samples, long from, long to);
// Amplitude of `frequency` over [from, to), by a single-bin DFT.
double Tone(const std::vector<float> &samples, long from, long to, double frequency, int rate);

}  // namespace soundserver
