// How long each kind of file is reported playing, from the call of m_Play
// (playback begins somewhere inside it) to the first poll that sees it ended.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "media_files.h"
#include "steps.h"

namespace {

// The length of every file here, the encoded ones included.
constexpr double kSeconds = 2.0;
// A file may be heard to its end a little late, never early.
constexpr double kLeast = 0.9;
const Seconds kLimit(kSeconds + 5.0);

struct Row {
    std::wstring path;
    const char *what;
    // Why Wine may end it early; null when the lower bound holds.
    const char *endsEarly;
};

void Check(const Library &lib, const Row &r, Tally &t) {
    std::string what = std::string(r.what) + " plays";
    const auto called = std::chrono::steady_clock::now();
    const int32_t c = lib.play(r.path.c_str(), 16, 0);
    if (!t.Check(c >= 0, what.c_str(), c)) return;
    const Seconds starting = std::chrono::steady_clock::now() - called;
    const auto played = PlayingFor(lib, c, kLimit, called);
    what = std::string(r.what) + " ends within its length and 5 s";
    if (t.Check(played.has_value(), what.c_str())) {
        std::printf("      %s: reported playing for %.2f s of %.2f s (%.2f s of it in m_Play)\n", r.what,
                    played->count(), kSeconds, starting.count());
        what = std::string(r.what) + " is not reported ended before 90 % of its length";
        if (r.endsEarly)
            std::printf("      (exempt from the 90 %% bound: %s)\n", r.endsEarly);
        else
            t.Check(played->count() >= kLeast * kSeconds, what.c_str(), static_cast<long>(played->count() * 1000));
    }
    lib.stop(c);
}

}  // namespace

void PlayedLengths(const Library &lib, const std::wstring &encodedDir, Tally &t) {
    MediaFolder folder;
    if (!t.Check(folder.Ready(), "temporary folder for the length files")) return;
    // The compressed files come from outside: the toolchain has no encoder.
    if (!t.Check(!encodedDir.empty(), "folder of encoded files given on the command line")) return;
    const std::vector<Row> rows = {
        {folder.Wav(L"pcm16.wav", kSeconds), "16-bit PCM WAV at 22050 Hz", nullptr},
        // Wine's quartz reports the end of low-rate WAVs early: with Wine 8.0
        // both of these 2 s files read ended 1.15 to 1.23 s after the call
        // (1 s ones after 0.1 to 0.15 s), on both architectures. Our Linux
        // layer plays them to their end. The 16-bit one reads ended up to
        // about 0.1 s early under Wine, within the bound.
        {folder.Wav(L"pcm8.wav", kSeconds, WavEncoding::kPcm8At8k), "8-bit PCM WAV at 8000 Hz",
         "Wine 8.0 reports it ended about 0.85 s early"},
        {folder.Wav(L"mulaw.wav", kSeconds, WavEncoding::kMuLawAt8k), "mu-law WAV at 8000 Hz",
         "Wine 8.0 reports it ended about 0.85 s early"},
        {folder.Wav(L"Glocke \u00fc \u65e5\u672c.wav", kSeconds), "WAV under a path outside ASCII", nullptr},
        {encodedDir + L"\\tone.ogg", "Ogg Vorbis", nullptr},
        {encodedDir + L"\\tone.mp3", "MP3", nullptr},
    };
    t.Equal(lib.init(), 0, "lengths: m_Init");
    for (const Row &r : rows) {
        if (r.path.empty()) {
            t.Check(false, r.what);  // not written
            continue;
        }
        Check(lib, r, t);
    }
    lib.dispose();
}
