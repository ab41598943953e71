// What a listener hears of chanplay.dll: plays through the platform's audio
// output while the sound server's monitor is recorded into RECORDING (raw
// signed 16-bit mono at 48 kHz, written by a recorder started before this
// program and still running), then judges the recording.
//   chanplay_heard_test.exe RECORDING
// Checks, each sound apart from the others by quiet: a short file heard to
// its end, by a host that leaves the channel alone after it ended and by
// one that stops it at once (against the platform's graph played without
// the library, by chanplay_graph_player.exe beside this program); a start
// at a low step heard at that level from its first 10 ms; the volume law at
// a few steps; a stop heard. Prints "N passed, N failed"; non-zero on a failure.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../host_test/library.h"  // <windows.h> first
#include "../host_test/tally.h"
#include "recording.h"
#include "wav_writer.h"

namespace {

constexpr double kShortMs = 600.0;
// How much of the short file's end Wine 8.0 loses when its graph is
// stopped as soon as it says the file ended: its renderer reports the end
// (EC_COMPLETE, and the position at the stop time) while what it queued
// ahead of the ear still waits to be heard. Measured with the graph alone
// (chanplay_graph_player.exe, stopped at EC_COMPLETE) through Wine's pulse
// driver into a private PulseAudio: 193 to 206 ms in 18 runs over both
// architectures, and 188 to 208 ms by the library stopped at once. Allowed:
// 200 ms and a margin of 30 ms. Left alone, the whole file is heard.
constexpr double kWineLostTailMs = 200.0;
constexpr double kTailMarginMs = 30.0;
// The library's loss against the graph's in the same run: they differed by
// -12 to +15 ms in those runs.
constexpr double kSameLossMs = 25.0;
// A level heard within this of the one the volume law gives.
constexpr double kLevelSlackDb = 0.5;

// The law, in dB: 5000 x log10(step / 16) hundredths of a decibel.
double LawDb(int step) { return 50.0 * std::log10(step / 16.0); }

std::wstring Beside(const wchar_t *name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.erase(path.find_last_of(L'\\') + 1);
    return path + name;
}

// A 440 Hz sine at half of full scale, mono 16-bit at the sink's rate, so
// that nothing on the way resamples it.
std::wstring WriteTone(const wchar_t *name, double seconds) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    const std::wstring path = std::wstring(temp) + name;
    testfiles::Tone tone;
    tone.rate = kRate;
    tone.seconds = seconds;
    tone.amplitude = 0.5;
    const std::vector<uint8_t> bytes = testfiles::WavBytes(testfiles::WavEncoding::kS16, tone);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size() ? path : std::wstring();
}

double MsSince(ULONGLONG since) { return static_cast<double>(GetTickCount64() - since); }

// Polls every 5 ms until the channel reads ended; false after 5 s.
bool AwaitEnd(const Library &lib, int32_t c) {
    const ULONGLONG until = GetTickCount64() + 5000;
    while (lib.getState(c) == 1) {
        if (GetTickCount64() > until) return false;
        Sleep(5);
    }
    return true;
}

// Runs the platform's graph alone on the file; its exit code, or -1.
long RunGraphAlone(const std::wstring &file, DWORD lingerMs) {
    std::wstring command = L"\"" + Beside(L"chanplay_graph_player.exe") + L"\" \"" + file + L"\" " +
                           std::to_wstring(lingerMs);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

// Where in the recording each case lies: from its mark to the next case's.
struct Span {
    long from = 0, to = 0;
};

// The volume steps of the changing sound, each held this long.
constexpr int kSteps[] = {4, 8, 16, 2};
constexpr DWORD kHoldMs = 500;

struct Script {
    Span leftAlone, stoppedAtEnd, graphAlone, graphLeftRunning, changing;
    long stepAt[4] = {};  // marks of the changing sound's steps
    long stopAt = 0;
};

}  // namespace

int wmain(int argc, wchar_t **argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    Tally t;
    if (argc != 2) {
        std::fprintf(stderr, "usage: chanplay_heard_test.exe RECORDING\n");
        return 2;
    }
    const MonitorRecording recording(argv[1]);
    if (!t.Check(recording.WaitFor(kRate / 10, 5000), "the monitor is being recorded")) return t.Finish();
    const std::wstring shortWav = WriteTone(L"chanplay-heard-short.wav", kShortMs / 1000.0);
    const std::wstring longWav = WriteTone(L"chanplay-heard-long.wav", 4.0);
    if (!t.Check(!shortWav.empty() && !longWav.empty(), "tone files written")) return t.Finish();
    Library lib;
    if (!LoadLibraryChecked(Beside(L"chanplay.dll"), lib, t)) return t.Finish();
    t.Equal(lib.init(), 0, "m_Init");

    Script s;
    const auto quiet = [] { Sleep(700); };  // between sounds, past the output's latency
    {
        s.leftAlone.from = recording.Mark();
        const ULONGLONG called = GetTickCount64();
        const int32_t c = lib.play(shortWav.c_str(), 16, 0);
        const double playMs = MsSince(called);
        t.Check(c >= 0, "the short file starts", c);
        t.Check(c >= 0 && AwaitEnd(lib, c), "the short file ends");
        std::printf("      short file: m_Play %.0f ms, read ended %.0f ms after the call\n", playMs,
                    MsSince(called));
        quiet();  // channel left as it is
        s.stoppedAtEnd.from = s.leftAlone.to = recording.Mark();
    }
    {
        const int32_t c = lib.play(shortWav.c_str(), 16, 0);
        t.Check(c >= 0 && AwaitEnd(lib, c), "the short file starts and ends again");
        t.Equal(lib.stop(c), 0, "m_Stop as soon as it reads ended");
        quiet();
        s.graphAlone.from = s.stoppedAtEnd.to = recording.Mark();
    }
    t.Equal(RunGraphAlone(shortWav, 0), 0, "the graph alone plays the short file, stopped at EC_COMPLETE");
    quiet();
    s.graphLeftRunning.from = s.graphAlone.to = recording.Mark();
    t.Equal(RunGraphAlone(shortWav, 1000), 0, "the graph alone plays it again, stopped 1 s after EC_COMPLETE");
    quiet();
    s.changing.from = s.graphLeftRunning.to = recording.Mark();
    {
        const ULONGLONG called = GetTickCount64();
        s.stepAt[0] = s.changing.from;
        const int32_t c = lib.play(longWav.c_str(), kSteps[0], 0);
        std::printf("      long file: m_Play %.0f ms\n", MsSince(called));
        t.Check(c >= 0, "the long file starts", c);
        for (int k = 1; k < 4; ++k) {
            Sleep(kHoldMs);
            s.stepAt[k] = recording.Mark();
            t.Equal(lib.volume(c, kSteps[k]), 0, "m_Volume while it plays");
        }
        Sleep(kHoldMs);
        s.stopAt = recording.Mark();
        t.Equal(lib.stop(c), 0, "m_Stop while it plays");
        quiet();
        s.changing.to = recording.Mark();
    }
    lib.dispose();
    FreeLibrary(lib.module);
    DeleteFileW(shortWav.c_str());
    DeleteFileW(longWav.c_str());

    // Judged on what the file holds now: everything played is on it.
    const std::vector<float> heard = recording.Samples();
    const auto sound = [&](const Span &span) { return FindSound(heard, span.from, span.to); };

    const Sound alone = sound(s.leftAlone), stopped = sound(s.stoppedAtEnd), graph = sound(s.graphAlone),
                graphRunning = sound(s.graphLeftRunning);
    std::printf("      heard of the %.0f ms file: left alone %.0f ms, stopped when it read ended %.0f ms; "
                "the graph alone stopped at EC_COMPLETE %.0f ms, 1 s after it %.0f ms\n",
                kShortMs, alone.ms(), stopped.ms(), graph.ms(), graphRunning.ms());
    if (alone.heard())
        std::printf("      first heard %.0f ms after the mark of m_Play\n", MsOf(alone.first - s.leftAlone.from));
    const auto whole = [](const Sound &played) {
        return played.heard() && played.ms() >= kShortMs - 10.0 && played.ms() <= kShortMs + 30.0;
    };
    t.Check(whole(alone), "the short file left alone is heard for its whole length", static_cast<long>(alone.ms()));
    // What stopping at EC_COMPLETE loses is lost to the stop alone.
    t.Check(whole(graphRunning), "the graph alone left running after EC_COMPLETE is heard for the whole length",
            static_cast<long>(graphRunning.ms()));
    // Stopped as soon as it reads ended, it loses what the platform's graph
    // loses stopped at EC_COMPLETE, and that is the amount written above.
    const double lost = kShortMs - stopped.ms(), graphLost = kShortMs - graph.ms();
    t.Check(graph.heard() && graphLost <= kWineLostTailMs + kTailMarginMs,
            "the graph alone stopped at EC_COMPLETE loses no more than Wine's measured tail", static_cast<long>(graphLost));
    t.Check(stopped.heard() && lost <= kWineLostTailMs + kTailMarginMs,
            "stopped when it reads ended, no more than Wine's measured tail is lost", static_cast<long>(lost));
    t.Check(stopped.heard() && graph.heard() && lost <= graphLost + kSameLossMs,
            "stopped when it reads ended, it loses what the graph alone loses", static_cast<long>(lost - graphLost));
    double reference = -200.0;
    if (alone.heard()) {
        reference = SteadyDb(heard, alone.first, alone.last);
        std::printf("      step 16 heard at %.2f dBFS\n", reference);
    }

    const Sound changing = sound(s.changing);
    if (t.Check(changing.heard(), "the long file is heard")) {
        const double expected = reference + LawDb(kSteps[0]);
        std::printf("      start at step %d, first 10 ms blocks:", kSteps[0]);
        double loudest = -200.0;
        for (long b = 0; b < 10; ++b) {
            const double level = LevelDb(heard, changing.first + b * kBlock);
            loudest = std::max(loudest, level);
            std::printf(" %.1f", level - reference);
        }
        std::printf(" dB (the law: %.2f)\n", LawDb(kSteps[0]));
        t.Check(std::fabs(LevelDb(heard, changing.first) - expected) <= 1.5,
                "its first 10 ms are at the requested level", static_cast<long>(LevelDb(heard, changing.first) * 100));
        t.Check(loudest <= expected + 1.0, "no block of its first 100 ms is louder", static_cast<long>(loudest * 100));
        for (int k = 0; k < 4; ++k) {
            // From 200 ms after the step, past the output's latency, to the next one.
            const long from = (k == 0 ? changing.first : s.stepAt[k]) + FramesOf(200);
            const long to = k < 3 ? s.stepAt[k + 1] : s.stopAt;
            const double level = SteadyDb(heard, from, to) - reference;
            char what[96];
            std::snprintf(what, sizeof what, "step %d heard at %.2f dB (the law: %.2f)", kSteps[k], level,
                          LawDb(kSteps[k]));
            t.Check(std::fabs(level - LawDb(kSteps[k])) <= kLevelSlackDb, what, static_cast<long>(level * 100));
            if (k == 0) continue;
            // When the change was heard: the first block at the new level.
            long at = s.stepAt[k];
            while (at < to && std::fabs(LevelDb(heard, at) - reference - LawDb(kSteps[k])) > 1.0) at += kBlock / 10;
            std::printf("      step %d heard %.0f ms after the mark of its m_Volume\n", kSteps[k], MsOf(at - s.stepAt[k]));
        }
        // Wine 8.0 measured 50 to 60 ms; a stop that let the renderer's queue
        // play out would be heard about 200 ms later.
        const double afterStop = MsOf(changing.last - s.stopAt);
        std::printf("      first heard %.0f ms after the mark of m_Play, last %.0f ms after the mark of m_Stop\n",
                    MsOf(changing.first - s.changing.from), afterStop);
        t.Check(afterStop < 150.0, "m_Stop is heard: quiet within 150 ms", static_cast<long>(afterStop));
    }
    return t.Finish();
}
