// The start time of m_Play under this system, for the benchmark's table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "media_files.h"
#include "steps.h"

// Times repeated plays of one generated WAV file between a single init and dispose, then prints
// the median and 90th percentile in milliseconds as a table row.
bool TimeStarts(const Library &lib, int starts, const std::wstring &label) {
    MediaFolder folder;
    const std::wstring file = folder.Ready() ? folder.Wav(L"timed.wav", 1.0) : std::wstring();
    // At least one start keeps ms non-empty, which rank needs for its size minus one.
    if (file.empty() || starts < 1) return false;
    lib.init();
    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        const auto before = std::chrono::steady_clock::now();
        const int32_t c = lib.play(file.c_str(), 16, 0);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - before;
        if (c < 0) {
            lib.dispose();
            return false;
        }
        ms.push_back(took.count());
        // Stopped after the clock is read, so stopping adds nothing to the sample.
        lib.stop(c);
    }
    lib.dispose();
    std::sort(ms.begin(), ms.end());
    // Nearest rank in the sorted times: with 10 starts, 0.5 gives index 5 and 0.9 gives 8.6, cut
    // to 8.
    auto rank = [&](double q) { return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1) + 0.5)]; };
    std::printf("| m_Play, Windows DLL under Wine (%ls), %d starts | %.1f | %.1f |\n", label.c_str(), starts, rank(0.5),
                rank(0.9));
    return true;
}
