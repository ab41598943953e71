/*
 * Turns the size of a growing recording into frame positions, and its content into samples and
 * levels. A position from Mark indexes the vector from Samples directly, since both count two-byte
 * frames from the file's start. The measuring functions keep no state and work on that vector
 * alone.
 */
#include "recording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sound_measures.h"

namespace {

// -70 dBFS: below the quietest step the test plays by 15 dB, above the
// silence a null sink's monitor gives (all zeros).
constexpr float kThreshold = 0.000316f;

long long FileBytes(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

// A failed size query (-1) counts as 0 frames, so WaitFor keeps polling. Half a frame is dropped:
// 9601 bytes give 4800.
long MonitorRecording::Mark() const { return static_cast<long>(std::max(0LL, FileBytes(path_)) / 2); }

bool MonitorRecording::WaitFor(long frames, DWORD timeoutMs) const {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (Mark() < frames) {
        if (GetTickCount64() > until) return false;
        Sleep(20);
    }
    return true;
}

std::vector<float> MonitorRecording::Samples() const {
    std::vector<float> samples;
    // The recorder still writes: share the file with it.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return samples;
    std::vector<int16_t> chunk(1 << 16);
    DWORD got = 0;
    while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size() * 2), &got, nullptr) && got >= 2) {
        for (DWORD i = 0; i < got / 2; ++i) samples.push_back(static_cast<float>(chunk[i]) / 32768.0f);
    }
    CloseHandle(file);
    return samples;
}

Sound FindSound(const std::vector<float> &samples, long from, long to) {
    const long first = soundserver::FirstAbove(samples, kThreshold, from);
    // The search is given no end, so a hit at or past `to` lies outside the span and counts as
    // nothing heard.
    if (first < 0 || first >= to) return {};
    return {first, soundserver::LastAbove(samples, kThreshold, to)};
}

double LevelDb(const std::vector<float> &samples, long from, long frames) {
    const double rms = soundserver::Rms(samples, from, from + frames);
    // The logarithm of 0 is minus infinity; -200 keeps silence finite for sorting and subtraction.
    return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
}

double SteadyDb(const std::vector<float> &samples, long from, long to) {
    std::vector<double> levels;
    // Whole blocks only: 1000 frames give blocks at 0 and 480, and the last 40 are left out.
    for (long at = from; at + kBlock <= to; at += kBlock) levels.push_back(LevelDb(samples, at));
    if (levels.empty()) return -200.0;
    // Puts just the middle element in place; of four levels that is the third lowest.
    std::nth_element(levels.begin(), levels.begin() + static_cast<long>(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}
