// Many thousand starts on the real framework, with stops, reclaims and files
// ending by themselves on all eight channels: afterwards the process holds
// no more descriptors or threads than before, every pipeline is gone and
// memory has not grown by anything like a pipeline per start.
//
// CHANPLAY_SOAK_STARTS sets the number of starts.
#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "built_elements.h"
#include "output_choice.h"
#include "e2e_fixture.h"
#include "null_stream.h"
#include "graph_services.h"
#include "watchdog.h"

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Sanitized starts are several times slower, and the allocator's quarantine
// makes resident memory say nothing about leaks; LeakSanitizer does that.
constexpr long kDefaultStarts = 2000;
constexpr bool kMemoryMeaningful = false;
#else
constexpr long kDefaultStarts = 10000;
constexpr bool kMemoryMeaningful = true;
#endif
constexpr int kWarmUpStarts = 300;

long StartsToRun() {
    const char *text = std::getenv("CHANPLAY_SOAK_STARTS");
    const long n = text ? std::strtol(text, nullptr, 10) : kDefaultStarts;
    return n > 0 ? n : kDefaultStarts;
}

size_t Entries(const char *folder) {
    size_t n = 0;
    if (DIR *dir = ::opendir(folder)) {
        while (const dirent *e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Figures {
    size_t descriptors = 0;  // less the one that reads them
    size_t threads = 0;
    long residentKb = 0;
};

Figures Take() { return {Entries("/proc/self/fd") - 1, Entries("/proc/self/task"), ResidentKb()}; }

void Print(const char *when, const Figures &f, int livePipelines) {
    std::printf("%-28s descriptors %4zu   threads %3zu   resident %7ld kB   live pipelines %d\n", when,
                f.descriptors, f.threads, f.residentKb, livePipelines);
    std::fflush(stdout);
}

// Idle pool threads of the framework leave a little after their work ends.
Figures Settled(const Figures &target) {
    Figures now = Take();
    for (int i = 0; i < 200 && (now.threads > target.threads || now.descriptors > target.descriptors); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        now = Take();
    }
    return now;
}

class SoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::gst::SetOutput(media::gst::SilentOutput());
        ResetToLoadState();
        m_Init();
        for (const auto &[ms, encoding, rate, channels] :
             {std::tuple{20, WavEncoding::kS16, 44100, 1}, std::tuple{35, WavEncoding::kF32, 48000, 2},
              std::tuple{50, WavEncoding::kU8, 8000, 1}}) {
            files.push_back(folder.Wav("t" + std::to_string(ms) + ".wav", encoding, ToneOf(rate, channels, ms)));
        }
        for (const auto &[name, codec] : {std::pair{"t.ogg", Codec::kVorbis}, std::pair{"t.mp3", Codec::kMp3},
                                          std::pair{"t.flac", Codec::kFlac}}) {
            const auto file = folder.Encoded(name, codec, ToneOf(44100, 1, 50));
            ASSERT_FALSE(file.empty()) << name;
            files.push_back(file);
        }
    }

    void TearDown() override {
        watchdog.Arm("m_Dispose", kCallLimit);
        m_Dispose();
        watchdog.Disarm();
        media::gst::SetOutput(nullptr);
    }

    static Tone ToneOf(int rate, int channels, int ms) {
        Tone t;
        t.rate = rate;
        t.channels = channels;
        t.seconds = ms / 1000.0;
        return t;
    }

    // Calls of one kind, each under the watchdog.
    template <class Call>
    int32_t Guarded(const char *what, Call call) {
        watchdog.Arm(what, kCallLimit);
        const int32_t result = call();
        watchdog.Disarm();
        return result;
    }

    // Random starts, stops, volume changes and waits for ends until `starts`
    // starts were made; every result is checked against what the test knows
    // of the table.
    void Run(long starts, uint32_t seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        for (long made = 0; made < starts;) {
            const int action = pick(100);
            if (action < 70) {
                Start(pick);
                ++made;
            } else if (action < 85) {
                const int32_t c = pick(kChannelCount);
                ASSERT_EQ(Guarded("m_Stop", [&] { return m_Stop(c); }), 0);
                occupied[c] = false;
                ++counts.stops;
            } else if (action < 88) {
                ASSERT_EQ(Guarded("m_Stop(-1)", [] { return m_Stop(kAllChannels); }), 0);
                occupied.fill(false);
                ++counts.stopAlls;
            } else if (action < 93) {
                const int32_t c = pick(kChannelCount);
                const int32_t step = pick(20) - 2;
                const int32_t result = Guarded("m_Volume", [&] { return m_Volume(c, step); });
                if (occupied[c]) {
                    ASSERT_TRUE(result == 0 || result == -1) << result;
                } else {
                    ASSERT_EQ(result, -1) << "a free channel";
                }
            } else {
                // Let one file end by itself.
                const int32_t c = pick(kChannelCount);
                watchdog.Arm("waiting for an end", kCallLimit);
                ASSERT_TRUE(PlayingFor(c, kCallLimit - Seconds{5})) << "channel " << c << " playing " << names[c];
                watchdog.Disarm();
                if (occupied[c]) ++counts.endsAwaited;
            }
        }
    }

    template <class Pick>
    void Start(Pick &pick) {
        cursor = (cursor + 1) % kChannelCount;
        int32_t expected = -1;
        for (int32_t i = 0; i < kChannelCount && expected < 0; ++i)
            if (!occupied[(cursor + i) % kChannelCount]) expected = (cursor + i) % kChannelCount;
        if (expected < 0) {
            // Keep the start from meeting eight playing channels: a file that
            // ended never plays again, so one that is not playing now stays so.
            bool reclaimable = false;
            for (int32_t c = 0; c < kChannelCount && !reclaimable; ++c) reclaimable = m_GetState(c) == 0;
            if (!reclaimable) {
                const int32_t c = pick(kChannelCount);
                ASSERT_EQ(m_Stop(c), 0);
                occupied[c] = false;
                ++counts.stops;
                expected = c;
                for (int32_t i = 0; i < kChannelCount; ++i)
                    if (!occupied[(cursor + i) % kChannelCount]) {
                        expected = (cursor + i) % kChannelCount;
                        break;
                    }
            }
        }
        const auto &file = files[static_cast<size_t>(pick(static_cast<int>(files.size())))];
        const int32_t step = pick(16) + 1;
        const int32_t c = Guarded("m_Play", [&] { return m_Play(file.wstring().c_str(), step, 0); });
        ASSERT_TRUE(IsChannel(c)) << "start of " << file.filename() << " gave " << c;
        if (expected >= 0) {
            ASSERT_EQ(c, expected) << "the first free channel after the cursor";
        } else {
            ++counts.reclaims;
        }
        occupied[c] = true;
        names[c] = file.filename().string() + " at step " + std::to_string(step);
    }

    // What one pipeline left behind would cost: resident memory per graph
    // built for a short file and stopped, held until measured.
    long PipelineCostKb() {
        constexpr int kHeld = 64;
        media::gst::StreamEverySound streamed;
        std::vector<IGraphBuilder *> graphs;
        const long before = ResidentKb();
        for (int i = 0; i < kHeld; ++i) {
            IGraphBuilder *graph = nullptr;
            if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                 reinterpret_cast<void **>(&graph)) != S_OK)
                break;
            graphs.push_back(graph);
            if (graph->RenderFile(files[static_cast<size_t>(i) % files.size()].wstring().c_str(), nullptr) != S_OK)
                break;
            IMediaControl *control = nullptr;
            if (graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)) == S_OK) {
                control->Stop();
                control->Release();
            }
        }
        const long cost = (ResidentKb() - before) / kHeld;
        // Each graph holds a pipeline of its own; kept ones were taken first.
        const bool allBuilt = graphs.size() == kHeld && output->alive() >= static_cast<int>(kHeld);
        for (IGraphBuilder *graph : graphs) graph->Release();
        EXPECT_TRUE(allBuilt) << graphs.size() << " graphs, " << output->alive() << " pipelines";
        return cost;
    }

    static constexpr Seconds kCallLimit{30.0};

    // Pipelines alive, as GStreamer counts them: the silent output cannot be
    // wrapped without changing what is tested.
    std::unique_ptr<PipelinesSince> output = std::make_unique<PipelinesSince>();
    SoundFolder folder;
    std::vector<std::filesystem::path> files;
    Watchdog watchdog;
    std::array<bool, kChannelCount> occupied{};
    std::array<std::string, kChannelCount> names;  // what each channel was last started with
    int32_t cursor = 7;
    struct {
        long reclaims = 0, stops = 0, stopAlls = 0, endsAwaited = 0;
    } counts;
};

TEST_F(SoakTest, DescriptorsThreadsAndMemoryStayFlat) {
    const long starts = StartsToRun();
    // The framework's one-time set-up, its pools and caches, come first.
    Run(kWarmUpStarts, 1);
    if (HasFatalFailure()) return;
    ASSERT_EQ(m_Stop(kAllChannels), 0);
    occupied.fill(false);
    const long pipelineKb = PipelineCostKb();
    // The releases handed the pipelines on to be torn down: a second is
    // far more than they take.
    testwait::PollUntil("the pipelines let go torn down", Seconds(1.0),
                        [&] { return output->alive() <= kChannelCount; });
    ASSERT_LE(output->alive(), kChannelCount) << "more pipelines than those kept for later files";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Figures first = Take();
    Print("after the warm-up", first, output->alive());

    counts = {};
    const auto began = Clock::now();
    Run(starts, 2);
    if (HasFatalFailure()) return;
    const Seconds took = Clock::now() - began;
    ASSERT_EQ(m_Stop(kAllChannels), 0);
    const Figures last = Settled(first);
    Print(("after " + std::to_string(starts) + " starts").c_str(), last, output->alive());
    std::printf("resident growth per start: %.1f bytes\n",
                static_cast<double>(last.residentKb - first.residentKb) * 1024.0 / static_cast<double>(starts));
    std::printf("%.1f s; %ld reclaims, %ld stops, %ld stops of all, %ld ends awaited; one pipeline ~%ld kB\n",
                took.count(), counts.reclaims, counts.stops, counts.stopAlls, counts.endsAwaited, pipelineKb);

    EXPECT_LE(output->alive(), kChannelCount) << "more pipelines than those kept for later files";
    m_Dispose();
    testwait::PollUntil("no pipeline alive", Seconds(0.5), [&] { return output->alive() == 0; },
                        std::chrono::milliseconds(5));
    EXPECT_EQ(output->alive(), 0) << "pipelines still alive after m_Dispose";
    m_Init();
    EXPECT_LE(last.descriptors, first.descriptors);
    EXPECT_LE(last.threads, first.threads);
    if (kMemoryMeaningful) {
        // A pipeline kept per start would add starts * pipelineKb; a tenth of
        // that leaves room for the allocator and still catches it.
        const long bound = std::max<long>(pipelineKb, 1) * starts / 10;
        EXPECT_LT(last.residentKb - first.residentKb, bound) << "bound " << bound << " kB";
    }
}

}  // namespace
}  // namespace e2e
