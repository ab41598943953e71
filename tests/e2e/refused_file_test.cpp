// A start refuses anything but a regular file after opening it: each
// refusal gives back what it opened, however many there are, and what it
// opened is what it reads, whatever the name comes to mean meanwhile.
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "e2e_fixture.h"
#include "watchdog.h"

namespace e2e {
namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds))
            if (entry->d_name[0] != '.') ++n;
        closedir(fds);
    }
    return n - 1;  // the listing's own
}

struct Refused {
    const char *name;
    std::filesystem::path (*make)(const SoundFolder &);
};

void PrintTo(const Refused &r, std::ostream *out) { *out << r.name; }

class RefusedFileTest : public E2eTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedFileTest, ManyRefusedStartsLeaveTheDescriptorsAsTheyWere) {
    constexpr int kStarts = 100;
    const auto path = GetParam().make(folder);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(Play(path), -1) << "the first start, which may load what every start shares";
    const int before = OpenDescriptors();
    for (int i = 0; i < kStarts; ++i) ASSERT_EQ(Play(path), -1) << "start " << i;
    EXPECT_EQ(OpenDescriptors(), before) << kStarts << " refused starts";
}

const Refused kRefused[] = {
    {"Folder", [](const SoundFolder &f) { return f.path(); }},
    {"Fifo",
     [](const SoundFolder &f) {
         const auto fifo = f.path() / "fifo.wav";
         return ::mkfifo(fifo.c_str(), 0600) == 0 ? fifo : std::filesystem::path();
     }},
    {"CharacterDevice", [](const SoundFolder &) { return std::filesystem::path("/dev/null"); }},
};

INSTANTIATE_TEST_SUITE_P(NotRegularFiles, RefusedFileTest, ::testing::ValuesIn(kRefused),
                         [](const auto &p) { return std::string(p.param.name); });

// Another thread swaps a FIFO and a WAV file onto the same name while starts
// go on: the file the library checked is the one it reads, so no start can
// block in the framework's open of a FIFO.
TEST_F(E2eTest, AFifoSwappedInForTheFileNeverBlocksAStart) {
    const auto name = folder.path() / "swapped.wav";
    const auto wav = folder.path() / "wav";
    const auto fifo = folder.path() / "fifo";
    Tone tone;
    tone.seconds = 0.05;
    const auto bytes = WavBytes(WavEncoding::kS16, tone);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (bool useFifo = false; !done.load(); useFifo = !useFifo) {
            if (useFifo) {
                ::mkfifo(fifo.c_str(), 0600);
                std::rename(fifo.c_str(), name.c_str());
            } else {
                folder.Write("wav", bytes);
                std::rename(wav.c_str(), name.c_str());
            }
            std::this_thread::yield();
        }
    });
    Watchdog watchdog;
    int played = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        watchdog.Arm("m_Play of a name swapped between a FIFO and a file", Seconds(5));
        const int32_t c = Play(name);
        watchdog.Disarm();
        ASSERT_GE(c, -1);
        ++(c >= 0 ? played : refused);
        m_Stop(kAllChannels);
    }
    done = true;
    swapper.join();
    std::printf("swapped name: %d played, %d refused\n", played, refused);
    EXPECT_GT(refused, 0) << "the FIFO was never seen";
}

}  // namespace
}  // namespace e2e
