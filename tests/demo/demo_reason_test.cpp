// What chanplay-demo says when a start fails: the library gives only -1, and
// the demo finds the reason itself, in one line per file that names it, its
// name printed safely. Each reason the demo knows is provoked here, in the
// order it looks, on a machine with no output, with a sound server that
// does not answer and with one that plays.
#include <sys/stat.h>

#include <memory>

#include "demo_run.h"
#include "silent_listener.h"

namespace {

using demotest::DemoReasonTest;
using demotest::Said;
namespace fs = std::filesystem;

constexpr const char *kNoOutput = "no audio output (no sound server answers, ALSA's default device does not open)";

// The file's own faults come first: a missing file says so on a machine
// with no output too; only a file that is there meets the output's check.
TEST_F(DemoReasonTest, WithNoOutputTheFileComesFirstThenTheOutput) {
    const std::string tone = Tone("tone.wav", 0.3), noise = Noise("noise.bin");
    fs::create_directory(folder / "sub");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    const std::string locked = Tone("locked.wav", 0.3);
    fs::permissions(folder / locked, fs::perms::none);
    fs::create_directory(folder / "shut");
    const std::string shut = Tone("shut/tone.wav", 0.3);
    fs::permissions(folder / "shut", fs::perms::none);
    const struct {
        std::string path, reason;
    } cases[] = {
        {"gone.wav", "no such file"},
        {tone + "/inside.wav", "no such file"},
        {"sub", "not a regular file (a directory)"},
        {"fifo", "not a regular file (a FIFO)"},
        {locked, "not readable (Permission denied)"},
        {shut, "not readable (a folder on its way cannot be searched)"},
        {tone, kNoOutput},
        {noise, kNoOutput},  // the output is looked at before the format
    };
    std::vector<std::string> args;
    for (const auto &c : cases) args.push_back(c.path);
    const Said said = Demo({NoServer(), NoAlsa()}, args, true);
    fs::permissions(folder / "shut", fs::perms::owner_all);  // for the folder's removal by a user
    EXPECT_EQ(said.status, 1);
    for (const auto &c : cases) EXPECT_TRUE(said.Failed(c.path, c.reason)) << c.path << ": not \"" << c.reason << "\"";
    EXPECT_NE(said.out.find("0 of 8 started; 8 failed: gone.wav: no such file, "), std::string::npos);
    // The way to sound on such a machine, said once.
    EXPECT_NE(said.err.find("no audio output"), std::string::npos);
    EXPECT_NE(said.err.find("CHANPLAY_DEMO_RECORD=1 bash scripts/demo.sh"), std::string::npos);
}

// Names are bytes: what would steer a terminal, and what is not UTF-8, is
// printed escaped; UTF-8 itself as it is.
TEST_F(DemoReasonTest, AFileNameIsPrintedWithItsControlsAndStrayBytesEscaped) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"clear\x1b[2J.wav", "clear\\x1B[2J.wav"},
        {"two\nlines.wav", "two\\x0Alines.wav"},
        {"caf\xe9.wav", "caf\\xE9.wav"},            // Latin-1
        {"c1\xc2\x9b" "31m.wav", "c1\\xC2\\x9B31m.wav"},  // a C1 control, as UTF-8
        {"t\xc3\xb6ne.wav", "t\xc3\xb6ne.wav"},
        {"back\\slash.wav", "back\\\\slash.wav"},
    };
    std::vector<std::string> args;
    for (const auto &c : cases) args.push_back(c.name);
    const Said said = Demo({NoServer(), NoAlsa()}, args);
    EXPECT_EQ(said.status, 1);
    for (const auto &c : cases) EXPECT_TRUE(said.Failed(c.shown, "no such file")) << "not shown as " << c.shown;
    EXPECT_EQ(said.out.find('\x1b'), std::string::npos) << "an escape reached the terminal";
    EXPECT_EQ(said.out.find("\xc2\x9b"), std::string::npos) << "a C1 control reached the terminal";
}

// A server that takes the connection and never answers: frozen, or its
// address held by a stuck process. The demo's own look is short and says
// which server it was; a missing file still reads as such.
TEST_F(DemoReasonTest, AServerThatDoesNotAnswerIsNamed) {
    const std::string tone = Tone("tone.wav", 0.3);
    for (const bool frozen : {true, false}) {
        SCOPED_TRACE(frozen ? "a frozen server" : "a stale address");
        std::unique_ptr<soundserver::SilentListener> stuck;
        if (frozen) {
            ASSERT_TRUE(server.Start());
            server.Freeze();
        } else {
            stuck = std::make_unique<soundserver::SilentListener>(server.socket());
            ASSERT_TRUE(stuck->listening());
        }
        const Said said = Demo({NoAlsa()}, {tone, "gone.wav"});
        EXPECT_EQ(said.status, 1);
        EXPECT_TRUE(said.Failed(tone, "the sound server " + server.socket().string() + " does not answer"));
        EXPECT_TRUE(said.Failed("gone.wav", "no such file"));
        EXPECT_EQ(said.err.find("no audio output"), std::string::npos) << "a server is there";
        if (frozen) {
            server.Thaw();
            server.Stop();
        }
    }
}

// With a server that plays: a ninth file while eight play, files GStreamer
// finds no sound in, and one that fails for none of the reasons the demo
// knows (a WAV with no frames, which the library refuses and GStreamer
// reads), each beside one that plays.
TEST_F(DemoReasonTest, WithAServerTheChannelsThenTheFormatThenNoCause) {
    ASSERT_TRUE(server.Start());
    std::vector<std::string> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(Tone("long" + std::to_string(i) + ".wav", 2.0, 300.0 + 50 * i));
    std::vector<std::string> args{"--volume", "100"};
    args.insert(args.end(), nine.begin(), nine.end());
    Said said = Demo({}, args);
    EXPECT_EQ(said.status, 1);
    EXPECT_TRUE(said.Failed(nine[8], "all 8 channels are playing"));
    EXPECT_NE(said.out.find("8 of 9 started; 1 failed"), std::string::npos);

    std::ofstream(folder / "notes.txt") << "Not a sound: a line of text.\n";
    const std::string noise = Noise("noise.bin"), empty = Tone("empty.wav", 0.0), tone = Tone("tone.wav", 0.3);
    said = Demo({}, {"--volume", "100", noise, "notes.txt", empty, tone});
    EXPECT_EQ(said.status, 1);
    // GStreamer's own words follow, in brackets.
    for (const std::string &file : {noise, std::string("notes.txt")})
        EXPECT_NE(said.out.find("  -  failed   " + file + ": no decoder for its format ("), std::string::npos)
            << file;
    EXPECT_TRUE(said.Failed(empty, "failed to start; no cause found"));
    EXPECT_NE(said.out.find("1 of 4 started; 3 failed"), std::string::npos);
    EXPECT_EQ(said.err.find("no audio output"), std::string::npos);
}

}  // namespace
