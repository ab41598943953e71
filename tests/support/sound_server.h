// A private sound server with a null sink "out" at 48 kHz made the default,
// started by a test so that it listens where users listen: the library's
// system output reaches it, and its monitor is recorded. The server lives in
// a folder of its own; this process's environment points PulseAudio clients
// at it. CHANPLAY_TEST_SERVER chooses which server: "pulseaudio" (the
// default), or "pipewire", with its PulseAudio service, as desktops run it.
// Every process it starts ends with this process, however that ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound_measures.h"

namespace soundserver {

class Server {
public:
    enum class Kind { kPulseAudio, kPipeWire };
    // The server CHANPLAY_TEST_SERVER names; a name it does not know ends
    // the process, so that no run passes on a server it did not mean.
    static Kind Chosen();
    static const char *Name(Kind kind);

    // Makes the folder and points this process's PulseAudio clients at it;
    // nothing runs until Start.
    Server();
    ~Server();  // ends the server and removes its folder
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Starts the server and waits until it answers with its sink made the
    // default; false when it did not (its logs then go to stderr).
    bool Start();
    // Ends its processes by their pids and waits for them.
    void Stop();
    // Stops and continues the processes that serve clients (SIGSTOP,
    // SIGCONT): PulseAudio; PipeWire and its PulseAudio service.
    void Freeze();
    void Thaw();
    bool running() const { return !processes_.empty(); }
    // PulseAudio's null sink: whether the silent stream that keeps its
    // latency short plays (it does from Start), or one that asks 200 ms and
    // so leaves the sink at the latency its other clients ask; returns once
    // it holds. Nothing for PipeWire.
    void KeepShortLatency(bool on);
    Kind kind() const { return kind_; }
    const std::filesystem::path &folder() const { return folder_; }
    // Where PulseAudio clients reach it ("unix:" and its socket): its own
    // tools are always told, whatever this process's environment says.
    std::string address() const;
    // Its socket, which address() names.
    std::filesystem::path socket() const;
    // Its playback streams whose application name holds `name`.
    int StreamsOf(const std::string &name);
    // Writes an ALSA configuration, in its folder, whose default device
    // reaches this server through `plugin`: "pulse" (libasound2-plugins')
    // or "pipewire" (PipeWire's own, the module at `pipewireModule`). Its
    // path, or empty when that route cannot be made.
    std::filesystem::path RouteAlsa(const std::string &plugin, const std::string &pipewireModule = "") const;

    // What the null sink plays, mono float at `kRate`: the mean of its two
    // channels, which both servers fill alike from a mono stream.
    class Recording {
    public:
        ~Recording();
        // Samples recorded so far.
        std::vector<float> samples() const;
        // Waits (5 s at most) until the samples cover the time since the
        // recording began: an idle null sink hands them out in chunks.
        std::vector<float> samplesUntilNow() const;
        double seconds() const;
        // When the recording began: its first sample.
        std::chrono::steady_clock::time_point began() const { return began_; }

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
    // Starts recording the monitor; null when parec could not start (the
    // server's logs then go to stderr).
    // Recording begins once `Recording::seconds` moves.
    std::unique_ptr<Recording> Record(const std::string &sink = "out");

    // Another null sink at 48 kHz, and making a sink the default, as a user
    // who plugs in a headset does.
    bool AddSink(const std::string &name);
    bool MakeDefault(const std::string &name);
    // Ends `application`'s playback stream, as a user's mixer (or a
    // policy) may; its connection stays. False when there
    // was no such stream or the server refused.
    bool KillStream(const std::string &application);
    // How many of the server's playback streams are corked (paused by their client).
    int CorkedStreams();
    // What the server grants `application`'s playback stream, as it reports
    // it, in microseconds: what it holds of it ("Buffer Latency", which
    // PulseAudio tells), and the period it asks for more at (PipeWire's
    // node.latency); -1 for what it does not tell, or when there is no such stream.
    struct Granted {
        long bufferUs = -1;
        long periodUs = -1;
    };
    Granted GrantedLatency(const std::string &application);

private:
    // What `pactl list sink-inputs` tells of `application`'s playback
    // stream, opening with its index; empty when there is none.
    std::string StreamOf(const std::string &application) const;
    // Asks the server to end its playback stream `index` (kill_sink_input.cpp).
    bool KillSinkInput(uint32_t index) const;
    struct Process {
        std::string name;
        pid_t pid;
        bool serves;  // frozen by Freeze
    };
    bool StartPulseAudio();
    void StartKeeper(int latencyMs);
    bool StartPipeWire();
    // Starts `args` with its stderr in the folder's NAME.log.
    bool Launch(const std::vector<std::string> &args, bool serves);
    // Waits (10 s at most) until `ready` holds while every process runs.
    template <class Ready>
    bool Await(Ready ready);
    void PrintLogs() const;  // and which processes still run

    Kind kind_;
    std::filesystem::path folder_;
    std::vector<Process> processes_;  // in the order started; ended the other way
    // PulseAudio's null sink: plays silence at a short latency, as a new
    // null sink renders its first two seconds in one block, and only a
    // stream asking for less shortens it.
    pid_t keeper_ = -1;
    int keeperMs_ = 0;
    std::chrono::steady_clock::time_point shortFrom_{};
};

}  // namespace soundserver
