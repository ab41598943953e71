// Each start of a bad input gives -1 or plays what is there, returns in
// bounded time, and the channel it leaves is reclaimed by a later start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bad_inputs.h"
#include "e2e_fixture.h"
#include "output_choice.h"
#include "watchdog.h"

namespace e2e {
namespace {

// Every case's line, printed together once the cases of this run are done.
class ResultTable : public ::testing::Environment {
public:
    static void Add(std::string line) { lines().push_back(std::move(line)); }
    void TearDown() override {
        if (lines().empty()) return;
        std::printf("\n%-26s %-28s %11s %12s\n", "case", "m_Play result", "m_Play took", "ended after");
        for (const auto &line : lines()) std::printf("%s\n", line.c_str());
    }

private:
    static std::vector<std::string> &lines() {
        static std::vector<std::string> all;
        return all;
    }
};
[[maybe_unused]] const auto *const kResultTable = ::testing::AddGlobalTestEnvironment(new ResultTable);

// Generous, for sanitizer builds on slow machines; a start fails within the preroll limit.
constexpr Seconds kStartLimit{30.0};
constexpr Seconds kPlayLimit{30.0};

// Each input through the store's decoders, and streamed through a pipeline
// (a pipeline's error must end its channel as the store's failure does).
class BadInputTest : public E2eTest, public ::testing::WithParamInterface<std::tuple<BadInput, std::optional<media::gst::StreamRoad>>> {
protected:
    int32_t TimedPlay(const wchar_t *path, const std::string &what, Seconds &took) {
        watchdog.Arm(what, kStartLimit);
        const auto start = Clock::now();
        const int32_t result = m_Play(path, 16, 0);
        took = Clock::now() - start;
        watchdog.Disarm();
        return result;
    }

    Watchdog watchdog;
};

bool CanOpen(const std::wstring &path) {
    const int fd = ::open(std::filesystem::path(path).c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

TEST_P(BadInputTest, GivesMinusOneOrPlaysAndItsChannelIsReclaimed) {
    const BadInput &input = std::get<0>(GetParam());
    std::optional<media::gst::StreamEverySound> streamed;
    if (const auto road = std::get<1>(GetParam())) streamed.emplace(*road);
    const Path path = input.make(folder);
    ASSERT_TRUE(path.made) << "could not make the input";
    Expect expect = input.expect;
    if (expect == Expect::kPlaysIfReadable) expect = CanOpen(path.text) ? Expect::kPlays : Expect::kFails;

    Seconds startTook{};
    const int32_t result =
        TimedPlay(path.null ? nullptr : path.text.c_str(), std::string("m_Play of ") + input.name, startTook);
    std::string outcome = result < 0 ? "-1" : "channel " + std::to_string(result);
    std::string ended = "-";
    if (result >= 0) {
        if (input.whilePlaying) input.whilePlaying(std::filesystem::path(path.text));
        watchdog.Arm(std::string("playing ") + input.name, kPlayLimit + Seconds{5});
        const auto played = PlayingFor(result, kPlayLimit);
        watchdog.Disarm();
        ASSERT_TRUE(played) << played;
        char took[32];
        std::snprintf(took, sizeof took, "%.1f ms", (played.took + startTook).count() * 1e3);
        ended = took;
        const double heard = SecondsOf(capture->stream(0));
        outcome += ", heard " + std::to_string(heard).substr(0, 5) + " s";
        if (input.heard > 0) {
            EXPECT_NEAR(heard, input.heard, 0.01);
        }
    }
    char line[160];
    std::snprintf(line, sizeof line, "%-26s %-28s %8.1f ms %12s", input.name, outcome.c_str(),
                  startTook.count() * 1e3, ended.c_str());
    std::printf("bad input %s\n", line);
    ResultTable::Add(line);

    if (expect == Expect::kFails) {
        EXPECT_EQ(result, -1);
    } else if (expect == Expect::kPlays) {
        EXPECT_EQ(result, 0) << "the first start takes channel 0";
    } else {
        EXPECT_TRUE(result == -1 || result == 0) << result;
    }
    EXPECT_EQ(m_GetState(kAllChannels), 0);
    EXPECT_EQ(g_playBusy.load(), 0);

    // Seven long files on the other channels, then an eighth start: it must
    // reclaim the channel the bad input left (the cursor's, or with a null
    // path, which moves nothing, the next in turn).
    const auto good = ToneFile(3.0);
    const int32_t left = g_playCursor;
    for (int32_t i = 1; i <= kChannelCount; ++i) {
        Seconds took{};
        ASSERT_EQ(TimedPlay(Wide(good).c_str(), "m_Play of a good file", took), (left + i) % kChannelCount)
            << "start " << i << " after the bad input";
    }
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_EQ(m_GetState(c), 1) << "channel " << c;
    watchdog.Arm("m_Dispose", kStartLimit);
}

// Stored (as a short file is), and streamed by either road.
const std::optional<media::gst::StreamRoad> kRoads[] = {std::nullopt, media::gst::StreamRoad::kDecoder,
                                                        media::gst::StreamRoad::kPipeline};

INSTANTIATE_TEST_SUITE_P(BadInputs, BadInputTest, ::testing::Combine(::testing::ValuesIn(BadInputs()), ::testing::ValuesIn(kRoads)),
                         [](const auto &param) {
                             const auto &road = std::get<1>(param.param);
                             return std::string(std::get<0>(param.param).name) +
                                    (!road ? "" : *road == media::gst::StreamRoad::kDecoder ? "_StreamedByDecoder" : "_Streamed");
                         });

}  // namespace
}  // namespace e2e

