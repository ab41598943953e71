// A host that forks while sounds play and other threads call the library:
// each child answers every call as before m_Init, quickly, without crashing
// on the framework's or the sound server's state it inherited, and the
// parent's sound goes on.
#include <atomic>

#include "test_child.h"
#include "server_fixture.h"

namespace e2e {
namespace {

using ForkTest = ServerTest;

enum ChildExit { kAsBeforeInit = 0, kWrongAnswer = 1 };

TEST_F(ForkTest, ChildrenAnswerAsBeforeInitAndTheParentPlaysOn) {
    constexpr int kChildren = 20;
    const auto file = Sine(30.0);
    ASSERT_EQ(Play(file), 0);
    ASSERT_EQ(Play(file), 1);
    // Threads in the middle of calls when the forks happen.
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t)
        callers.emplace_back([&, t] {
            while (!done.load()) {
                m_GetState(t == 0 ? kAllChannels : 1);
                m_Volume(t, 12);
            }
        });
    const std::wstring path = file.wstring();
    int asBefore = 0, wrong = 0, hung = 0, died = 0;
    std::string firstStderr;
    for (int n = 0; n < kChildren; ++n) {
        const auto child = testchild::Run(
            [&] {
                for (int round = 0; round < 200; ++round) {
                    for (int32_t c = -1; c < kChannelCount; ++c)
                        if (m_GetState(c) != 0 || m_Volume(c, 8) != -1 || m_Stop(c) != 0) _exit(kWrongAnswer);
                    if (m_Play(path.c_str(), 16, 0) != -1 || m_Init() != 0) _exit(kWrongAnswer);
                    m_Dispose();
                }
                _exit(kAsBeforeInit);
            },
            Seconds(20));
        ++(child.hung() ? hung : child.died() ? died : child.status == kAsBeforeInit ? asBefore : wrong);
        if (firstStderr.empty()) firstStderr = child.stderrText;
        if (child.hung()) break;  // the next would too: one watchdog's wait is enough
    }
    done = true;
    for (auto &t : callers) t.join();
    std::printf("forked children: %d answered as before m_Init, %d otherwise, %d died, %d hung\n", asBefore, wrong,
                died, hung);
    EXPECT_EQ(asBefore, kChildren) << "first child's stderr:\n" << firstStderr;
    EXPECT_EQ(firstStderr, "");

    // The parent's channels still play and are heard.
    EXPECT_EQ(m_GetState(0), 1);
    EXPECT_EQ(m_GetState(1), 1);
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), 1e-3f), 0) << "the parent's sound stopped";
}

}  // namespace
}  // namespace e2e
