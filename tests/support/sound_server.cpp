/*
 * Runs a private PulseAudio or PipeWire for a test and drives it through the pactl command. The
 * constructor chooses the server, makes a temporary folder and points this process's environment
 * there, before Start launches the daemons one by one. Await holds the next step back until a
 * socket or an answer is there, and the list of launched processes is what Stop, Freeze, Thaw and
 * PrintLogs work from. Questions about playback streams are answered by searching the text of
 * pactl's sink-inputs listing.
 */
#include "sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "child_process.h"
#include "poll_until.h"

namespace soundserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The server's tools are told its address: the library in this process may
// be pointed elsewhere (at ALSA, say) by the environment they share.
bool Pactl(const std::string &address, const std::vector<std::string> &args, std::string *out = nullptr) {
    std::vector<std::string> command{"pactl", "--server=" + address};
    command.insert(command.end(), args.begin(), args.end());
    return childproc::Run(command, milliseconds(3000), out);
}

// Sets the default and reads it back, so true means the server itself names the sink. Each call
// asks again, which lets Await repeat it until it holds; pactl ends the name with a newline.
bool DefaultSinkIsOut(const std::string &address) {
    std::string name;
    return Pactl(address, {"set-default-sink", "out"}) && Pactl(address, {"get-default-sink"}, &name) &&
           name == "out\n";
}

constexpr std::string_view kStreamHead = "Sink Input #";

// Whether `pid` runs: neither ended nor a zombie.
bool Running(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The program's name stands in parentheses and may hold some itself, so the last ") " is
    // sought: in "42 (a) b) S 1" the state is S. No such process leaves the text empty, which
    // counts as not running.
    const size_t end = text.rfind(") ");
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

// A session bus that starts no service on demand: every process the server
// needs is one this fixture started.
void WriteBusConfig(const std::filesystem::path &file, const std::filesystem::path &socket) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before dbus-daemon is launched to read it.
    std::ofstream(file) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                        << socket.string()
                        << "</listen>\n  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

}  // namespace

Server::Kind Server::Chosen() {
    const char *name = std::getenv("CHANPLAY_TEST_SERVER");
    if (!name || !*name || std::strcmp(name, Name(Kind::kPulseAudio)) == 0) return Kind::kPulseAudio;
    if (std::strcmp(name, Name(Kind::kPipeWire)) == 0) return Kind::kPipeWire;
    std::fprintf(stderr, "CHANPLAY_TEST_SERVER=%s: not a server the tests know (pulseaudio, pipewire)\n", name);
    // Skips destructors and exit handlers; the message is out already, as stderr is unbuffered.
    std::_Exit(2);
}

const char *Server::Name(Kind kind) { return kind == Kind::kPipeWire ? "pipewire" : "pulseaudio"; }

Server::Server() : kind_(Chosen()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("chanplay-") + Name(kind_) + "-XXXXXX")).string();
    // mkdtemp fills in the X's within the string itself, giving each Server a folder no other run
    // shares.
    if (char *made = mkdtemp(pattern.data())) folder_ = made;
    const auto rt = folder_ / "rt";
    std::filesystem::create_directories(rt);
    std::filesystem::permissions(rt, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // What the clients of this process, and the server, go by. The
    // framework's plugin cache stays where it was, or every test would rebuild it.
    if (!getenv("XDG_CACHE_HOME"))
        if (const char *home = getenv("HOME")) setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);
    // Only after the cache path was taken from the old HOME; the other way round the cache would
    // land in the folder that the destructor removes.
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
    // A client that finds no server must not start one of its own.
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", (folder_ / "client.conf").c_str(), 1);
    // An inherited PULSE_SERVER would win over the runtime path set below and lead clients to
    // another server.
    unsetenv("PULSE_SERVER");
    if (kind_ == Kind::kPulseAudio) {
        setenv("PULSE_RUNTIME_PATH", rt.c_str(), 1);
        setenv("PULSE_STATE_PATH", rt.c_str(), 1);
    } else {
        setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (rt / "bus").string()).c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (rt / "pulse").c_str(), 1);
        unsetenv("PIPEWIRE_RUNTIME_DIR");
        unsetenv("PIPEWIRE_REMOTE");
    }
}

Server::~Server() {
    Stop();
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool Server::Start() {
    if (running()) return true;
    if (kind_ == Kind::kPulseAudio ? StartPulseAudio() : StartPipeWire()) return true;
    std::fprintf(stderr, "the private %s did not start\n", Name(kind_));
    // Before Stop, which empties the list PrintLogs walks. Stop also ends what a partial start
    // left, so running() is false again and Start can be tried anew.
    PrintLogs();
    Stop();
    return false;
}

// Without rewinds: a sink that rewinds to mix a new stream in sooner
// rewrites what its monitor has already handed out, and the recording then
// lacks the first milliseconds of every other start.
bool Server::StartPulseAudio() {
    if (!Launch({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr", "-L",
                 "module-native-protocol-unix", "-L", "module-null-sink sink_name=out rate=48000 norewinds=1"},
                true) ||
        !Await([this] { return Pactl(address(), {"info"}); }) || !Await([this] { return DefaultSinkIsOut(address()); }))
        return false;
    // Only now that "out" is the default: pacat is given no device and so plays to the default
    // sink.
    StartKeeper(10);
    return true;
}

// The sink, rendering seconds ahead without a stream and unable to rewind,
// takes a new stream's latency once what it rendered has played.
void Server::StartKeeper(int latencyMs) {
    childproc::End(keeper_);
    // /dev/zero never runs dry, so the silence lasts until the process is ended. The keeper is not
    // in processes_: Await does not watch it, Freeze does not stop it, and Stop ends it
    // separately.
    keeper_ = childproc::Spawn({"pacat", "--server=" + address(), "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                "--latency-msec=" + std::to_string(latencyMs), "/dev/zero"});
    keeperMs_ = latencyMs;
    shortFrom_ = Clock::now() + milliseconds(2100);
}

void Server::KeepShortLatency(bool on) {
    if (kind_ != Kind::kPulseAudio || !running()) return;
    // A keeper already at the wanted latency is left playing. Then only the rest of its 2100 ms is
    // waited: a call 500 ms after its start sleeps about 1600 ms, a later one may return at once.
    if (keeperMs_ != (on ? 10 : 200)) StartKeeper(on ? 10 : 200);
    std::this_thread::sleep_until(shortFrom_);
}

bool Server::StartPipeWire() {
    const auto rt = folder_ / "rt";
    WriteBusConfig(folder_ / "bus.conf", rt / "bus");
    std::error_code ignored;
    // A socket left here would satisfy the exists checks below at once, and the next program would
    // start before the new daemon listens.
    for (const char *left : {"bus", "pipewire-0", "pipewire-0.lock", "pulse"})  // by processes killed before
        std::filesystem::remove_all(rt / left, ignored);
    // Made here: a client looking for the service makes the folder too, and
    // the service gives up when the folder appears while it makes it.
    std::filesystem::create_directory(rt / "pulse", ignored);
    std::filesystem::permissions(rt / "pulse", std::filesystem::perms::owner_all, ignored);
    const auto exists = [](std::filesystem::path p) { return [p] { return std::filesystem::exists(p); }; };
    // The order follows who needs whom: the bus first, then PipeWire's socket, then the session
    // manager and the PulseAudio service that connect to it, and the sink once that service
    // answers pactl. The first failure ends the chain, and Start cleans up.
    return Launch({"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork", "--nopidfile"},
                  false) &&
           Await(exists(rt / "bus")) && Launch({"pipewire"}, true) && Await(exists(rt / "pipewire-0")) &&
           Launch({"wireplumber"}, false) && Launch({"pipewire-pulse"}, true) &&
           Await([this] { return Pactl(address(), {"info"}); }) &&
           Pactl(address(), {"load-module", "module-null-sink", "sink_name=out", "rate=48000"}) && Await([this] { return DefaultSinkIsOut(address()); });
}

bool Server::Launch(const std::vector<std::string> &args, bool serves) {
    const auto name = std::filesystem::path(args[0]).filename().string();
    // Appending keeps the output of an earlier start in the same folder; close-on-exec keeps this
    // descriptor out of the other programs launched.
    const int log = open((folder_ / (name + ".log")).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = childproc::Spawn(args, -1, log);
    if (log >= 0) close(log);
    if (pid <= 0) return false;
    processes_.push_back({name, pid, serves});
    return true;
}

template <class Ready>
bool Server::Await(Ready ready) {
    // A process of ours that ended ends the wait too, a failure.
    bool endedEarly = false;
    const auto waited = testwait::PollUntil("the server ready", std::chrono::seconds(10), [&] {
        for (auto &p : processes_) {
            int status = 0;
            // WNOHANG gives 0 while the process lives and its pid once it ended, which also reaps
            // it. The pid may then be reused, so it becomes -1 and no later signal hits a
            // stranger. Returning true only ends the polling; endedEarly makes the result false.
            if (p.pid > 0 && waitpid(p.pid, &status, WNOHANG) == p.pid) {
                std::fprintf(stderr, "%s ended early (wait status %d)\n", p.name.c_str(), status);
                p.pid = -1;
                endedEarly = true;
                return true;
            }
        }
        return ready();
    }, milliseconds(20));
    return waited && !endedEarly;
}

void Server::PrintLogs() const {
    for (const auto &p : processes_) {
        std::ifstream log(folder_ / (p.name + ".log"));
        std::stringstream text;
        text << log.rdbuf();
        const std::string all = text.str();
        // At most the last 3000 bytes: a log of 5000 is printed from byte 2000. A process that
        // Await reaped has pid -1 and shows as ended.
        std::fprintf(stderr, "--- %s (%s), its log's end:\n%s\n", p.name.c_str(), Running(p.pid) ? "running" : "ended",
                     all.substr(all.size() > 3000 ? all.size() - 3000 : 0).c_str());
    }
}

void Server::Stop() {
    childproc::End(keeper_);
    // Last started, first ended, so that clients go before the services they are connected to.
    for (auto p = processes_.rbegin(); p != processes_.rend(); ++p) childproc::End(p->pid);
    processes_.clear();
}

bool Server::AddSink(const std::string &name) {
    std::vector<std::string> load{"load-module", "module-null-sink", "sink_name=" + name, "rate=48000"};
    if (kind_ == Kind::kPulseAudio) load.push_back("norewinds=1");
    return Pactl(address(), load);
}

bool Server::MakeDefault(const std::string &name) {
    std::string now;
    // Asked once, without Await: false also when the server still names another sink at that
    // moment.
    return Pactl(address(), {"set-default-sink", name}) && Pactl(address(), {"get-default-sink"}, &now) && now == name + "\n";
}

std::string Server::address() const { return "unix:" + socket().string(); }

std::filesystem::path Server::socket() const {
    const auto rt = folder_ / "rt";
    // Must agree with the runtime paths the constructor sets, as clients find the socket through
    // those and pactl through this.
    return kind_ == Kind::kPulseAudio ? rt / "native" : rt / "pulse" / "native";
}

std::filesystem::path Server::RouteAlsa(const std::string &plugin, const std::string &pipewireModule) const {
    const auto conf = folder_ / ("asound-" + plugin + ".conf");
    std::ofstream out(conf);
    if (plugin == "pulse") {
        out << "pcm.!default { type pulse server \"" << address() << "\" }\n";
    } else if (plugin == "pipewire" && kind_ == Kind::kPipeWire && !pipewireModule.empty() &&
               std::filesystem::exists(pipewireModule)) {
        out << "pcm_type.pipewire { lib \"" << pipewireModule << "\" }\n"
            << "pcm.!default { type pipewire server \"pipewire-0\" playback_node \"-1\" }\n";
    } else {
        return {};
    }
    return out ? conf : std::filesystem::path();
}

int Server::StreamsOf(const std::string &name) {
    std::string listing;
    if (!Pactl(address(), {"list", "sink-inputs"}, &listing)) return -1;
    int streams = 0;
    for (size_t at = listing.find("Sink Input #"); at != std::string::npos;) {
        const size_t next = listing.find("Sink Input #", at + 1);
        const size_t app = listing.find("application.name = \"", at);
        // A name found past the next heading belongs to a later stream. For the last block next is
        // npos, the largest size_t, so the comparison still holds.
        if (app != std::string::npos && app < next) {
            const size_t end = listing.find('"', app + 20);
            // 20 is the length of the text searched for, up to and with its opening quote. Part of
            // a name is enough: "play" counts a stream of "chanplay".
            if (listing.substr(app + 20, end - app - 20).find(name) != std::string::npos) ++streams;
        }
        at = next;
    }
    return streams;
}

int Server::CorkedStreams() {
    std::string listing;
    if (!Pactl(address(), {"list", "sink-inputs"}, &listing)) return -1;
    int corked = 0;
    for (size_t at = listing.find("Corked: yes"); at != std::string::npos; at = listing.find("Corked: yes", at + 1))
        ++corked;
    return corked;
}

std::string Server::StreamOf(const std::string &application) const {
    std::string listing;
    if (!Pactl(address(), {"list", "sink-inputs"}, &listing)) return {};
    for (size_t at = listing.find(kStreamHead); at != std::string::npos;) {
        const size_t next = listing.find(kStreamHead, at + 1);
        std::string block = listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next;
        // The quotes make this the whole name, unlike in StreamsOf; of several streams with that
        // name the first listed is returned.
        if (block.find("application.name = \"" + application + "\"") != std::string::npos) return block;
    }
    return {};
}

bool Server::KillStream(const std::string &application) {
    const std::string block = StreamOf(application);
    // The index follows the heading directly, and strtoul stops at the line's end: "Sink Input #7"
    // gives 7.
    return !block.empty() && KillSinkInput(static_cast<uint32_t>(std::strtoul(block.c_str() + kStreamHead.size(), nullptr, 10)));
}

Server::Granted Server::GrantedLatency(const std::string &application) {
    Granted granted;
    const std::string block = StreamOf(application);
    const size_t buffer = block.find("Buffer Latency: ");
    if (buffer != std::string::npos) {
        const long us = std::strtol(block.c_str() + buffer + 16, nullptr, 10);
        if (us > 0) granted.bufferUs = us;
    }
    const size_t node = block.find("node.latency = \"");
    if (node != std::string::npos) {
        char *slash = nullptr;
        const long frames = std::strtol(block.c_str() + node + 16, &slash, 10);
        const long rate = slash && *slash == '/' ? std::strtol(slash + 1, nullptr, 10) : 0;
        // Frames over rate, in whole microseconds: "480/48000" gives 480 * 1000000 / 48000 =
        // 10000. A missing slash leaves the rate 0, and the period stays -1.
        if (frames > 0 && rate > 0) granted.periodUs = frames * 1000000 / rate;
    }
    return granted;
}

void Server::Freeze() {
    for (const auto &p : processes_)
        if (p.serves && p.pid > 0) kill(p.pid, SIGSTOP);
}

void Server::Thaw() {
    for (const auto &p : processes_)
        if (p.serves && p.pid > 0) kill(p.pid, SIGCONT);
}

}  // namespace soundserver
