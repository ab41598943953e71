// A start refuses anything but a regular file after opening it: each
// refusal gives back what it opened, however many there are.
#include <dirent.h>
#include <sys/stat.h>

#include "e2e_fixture.h"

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

}  // namespace
}  // namespace e2e
