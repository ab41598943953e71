// Files that cannot be played: the start fails and its channel can be reclaimed.
#include <sys/stat.h>

#include <cstring>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// A bad file's path, made in the test's folder.
struct BadFile {
    const char *name;
    std::filesystem::path (*make)(const SoundFolder &);
};

void PrintTo(const BadFile &file, std::ostream *out) { *out << file.name; }

std::vector<uint8_t> Text(const char *text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

std::vector<uint8_t> CutWav(size_t keep) {
    auto bytes = WavBytes(WavEncoding::kS16, Tone{});
    bytes.resize(keep);
    return bytes;
}

const BadFile kBadFiles[] = {
    {"Missing", [](const SoundFolder &f) { return f.path() / "missing.wav"; }},
    {"Directory", [](const SoundFolder &f) { return f.path(); }},
    {"Empty", [](const SoundFolder &f) { return f.Write("empty.wav", {}); }},
    {"TextNamedWav",
     [](const SoundFolder &f) { return f.Write("notes.wav", Text("not a sound, only some words\n")); }},
    {"TruncatedHeader", [](const SoundFolder &f) { return f.Write("cut-header.wav", CutWav(30)); }},
    {"HeaderWithoutData", [](const SoundFolder &f) { return f.Write("no-data.wav", CutWav(44)); }},
    {"Fifo",
     [](const SoundFolder &f) {
         const auto fifo = f.path() / "fifo.wav";
         return ::mkfifo(fifo.c_str(), 0600) == 0 ? fifo : std::filesystem::path{};
     }},
};

class BadFileTest : public E2eTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, FailsAndLeavesItsChannelReclaimable) {
    const auto file = GetParam().make(folder);
    ASSERT_FALSE(file.empty()) << "could not make the file";
    EXPECT_EQ(Play(file), -1);
    EXPECT_EQ(m_GetState(0), 0);
    EXPECT_EQ(m_GetState(kAllChannels), 0);

    const auto good = ToneFile(3.0);
    for (int32_t c = 1; c < kChannelCount; ++c) ASSERT_EQ(Play(good), c);
    EXPECT_EQ(Play(good), 0) << "the failed start's channel is the one not playing";
    EXPECT_EQ(m_GetState(0), 1);
}

INSTANTIATE_TEST_SUITE_P(BadFiles, BadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
