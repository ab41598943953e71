// Ours through ALSA against ours through the server, on the same server:
// ALSA's default device routed there by the server's own plugin
// (PulseAudio: libasound2-plugins' pulse; PipeWire: PipeWire's), the host
// kept off the server by pointing its libpulse nowhere. The two hosts take
// turns a start at a time, so both streams stay open as sounds follow each
// other, as a game's do.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "figures.h"
#include "listen.h"
#include "measures.h"

namespace {

constexpr double kHeardBy = 0.15;
constexpr double kStopped = 0.16;

// This process's environment while a host is started, then as it was.
class Environment {
public:
    void Set(const char *name, const std::string &value) {
        const char *was = std::getenv(name);
        saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
        setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->second ? setenv(it->first, it->second->c_str(), 1) : unsetenv(it->first);
    }

private:
    std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

}  // namespace

std::unique_ptr<Host> StartAlsaHost(const Setup &setup) {
    Environment env;
    const bool pipeWire = setup.server.kind() == soundserver::Server::Kind::kPipeWire;
    const auto conf = setup.server.RouteAlsa(pipeWire ? "pipewire" : "pulse", CHANPLAY_PIPEWIRE_ALSA_PLUGIN);
    if (conf.empty()) throw std::runtime_error("ALSA could not be routed to the server (PipeWire's ALSA plugin missing?)");
    env.Set("ALSA_CONFIG_PATH", conf.string());
    env.Set("PULSE_SERVER", "unix:" + (setup.server.folder() / "nowhere").string());
    return std::make_unique<Host>(Who::kOurs, setup.programs);
}

void MeasureAlsa(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    auto monitor = Monitor::Start(setup.server.kind());
    std::unique_ptr<Host> alsa = StartAlsaHost(setup);
    Host server(Who::kOurs, setup.programs);
    struct Start {
        bool alsa;
        Timed play;
    };
    std::vector<Start> starts;
    try {
        for (Host *host : {alsa.get(), &server})
            if (host->Ask("init")[0] != "ok" || host->Ask("load " + setup.files.tone)[0] != "ok")
                throw std::runtime_error("start-up failed");
        for (int n = 0; n < setup.counts.trials + 2; ++n) {
            for (Host *host : {alsa.get(), &server}) {
                const Timed play = AskTimed(*host, "play 16 " + setup.files.tone);
                if (play.result < 0) throw std::runtime_error(host == &server ? "a start failed" : "a start through ALSA failed");
                Sleep(kHeardBy);
                AskTimed(*host, "stop " + std::to_string(play.result));
                Sleep(kStopped);
                if (n >= 2) starts.push_back({host != &server, play});  // the first two warm up
            }
        }
        for (Host *host : {alsa.get(), &server}) host->Ask("dispose");
    } catch (const std::exception &e) {
        results.Fail(setup.name, "ours through ALSA", e.what());
        return;
    }
    const Heard heard = monitor->TakeUntil(Now());
    for (const Start &s : starts) {
        const auto sound = SoundFrom(heard, s.play.call, s.play.call + kHeardBy);
        if (!sound) {
            results.Fail(setup.name, s.alsa ? "a start through ALSA" : "a start through the server", "not heard within 150 ms");
            continue;
        }
        results.Add(setup.name, s.alsa ? "alsa ear ms" : "alsa beside server ear ms", Who::kOurs,
                    (*sound - s.play.call) * 1e3);
    }
}
