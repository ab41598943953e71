// A PulseAudio that answers with no sink left plays nothing: the demo calls
// that no audio output, naming the server. PipeWire plays into a dummy sink
// then, so this runs on PulseAudio alone.
#include "child_process.h"
#include "demo_run.h"

namespace {

using demotest::DemoReasonTest;
using demotest::Said;

TEST_F(DemoReasonTest, AServerWithNoSinkIsNoOutput) {
    ASSERT_EQ(server.kind(), soundserver::Server::Kind::kPulseAudio);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(childproc::Run({"pactl", "--server=" + server.address(), "unload-module", "module-null-sink"},
                               std::chrono::milliseconds(3000)));
    const std::string tone = Tone("tone.wav", 0.3);
    const Said said = Demo({NoAlsa()}, {tone});
    EXPECT_EQ(said.status, 1);
    EXPECT_TRUE(said.Failed(tone, "no audio output (the sound server " + server.socket().string() + " has no sink)"));
    EXPECT_NE(said.err.find("CHANPLAY_DEMO_RECORD=1"), std::string::npos);
}

}  // namespace
