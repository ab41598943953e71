// Host test of chanplay.dll: loads it as a Windows host would and runs the
// library's behaviour over the platform's own filter graph manager, on files
// it writes itself and on the compressed ones in ENCODED_DIR.
//   chanplay_host_test.exe ENCODED_DIR     the checks; prints "N passed, N failed"
//                                          and exits non-zero on a failure
//   chanplay_host_test.exe --time N LABEL  times N starts (a Markdown table row)
//   chanplay_host_test.exe --dispose-while-playing FILE
//                                          the host process DisposeWhilePlaying starts
#include <chrono>
#include <cwchar>
#include <string>
#include <thread>

#include "library.h"  // <windows.h> first

#include <tlhelp32.h>

#include "media_files.h"
#include "steps.h"
#include "tally.h"

namespace {

std::wstring DllBesideThisProgram() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.erase(path.find_last_of(L'\\') + 1);
    return path + L"chanplay.dll";
}

void StartAndWatch(const Library &lib, const Files &f, Tally &t) {
    t.Equal(lib.init(), 0, "m_Init returns 0");
    t.Equal(lib.play(f.longWav.c_str(), 0, 0), 0, "m_Play with step 0 returns 0");
    t.Equal(lib.getState(-1), 0, "nothing plays after a step-0 start");

    // Step 0 left the cursor alone: the first starts go round from channel 0.
    t.Equal(lib.play(f.longWav.c_str(), 16, 0), 0, "first start takes channel 0");
    t.Equal(lib.play(f.longWav.c_str(), 8, 0), 1, "second start takes channel 1");
    t.Equal(lib.play(f.longWav.c_str(), 100, 0), 2, "third start takes channel 2");
    for (int32_t c = 0; c < 3; ++c) t.Equal(lib.getState(c), 1, "a started channel plays");
    t.Equal(lib.getState(3), 0, "a free channel does not play");
    t.Equal(lib.getState(-1), 1, "m_GetState(-1) sees a playing channel");
    t.Equal(lib.getState(8), -1, "m_GetState(8) is out of range");
    t.Equal(lib.getState(-2), -1, "m_GetState(-2) is out of range");
}

void Volume(const Library &lib, Tally &t) {
    struct Row {
        int32_t channel, step, expected;
        const char *what;
    } rows[] = {
        {1, 16, 0, "m_Volume full on a playing channel"},
        {1, 8, 0, "m_Volume step 8 on a playing channel"},
        {1, 100, 0, "m_Volume 100 (silent) on a playing channel"},
        {1, -5, 0, "m_Volume below 0 (silent) on a playing channel"},
        {1, 99, 0, "m_Volume 99 (counts as 16) on a playing channel"},
        {3, 8, -1, "m_Volume on a free channel"},
        {-1, 8, -1, "m_Volume(-1) is not every channel"},
        {8, 8, -1, "m_Volume on channel 8"},
    };
    for (const Row &r : rows) t.Equal(lib.volume(r.channel, r.step), r.expected, r.what);
}

void Stopping(const Library &lib, Tally &t) {
    t.Equal(lib.stop(1), 0, "m_Stop(1) returns 0");
    t.Equal(lib.getState(1), 0, "a stopped channel does not play");
    t.Equal(lib.volume(1, 8), -1, "m_Volume on a stopped channel");
    t.Check(lib.getState(0) == 1 && lib.getState(2) == 1, "stopping one leaves the others playing");
    t.Equal(lib.stop(3), 0, "m_Stop of a free channel returns 0");
    t.Equal(lib.stop(8), -1, "m_Stop(8) is out of range");
    t.Equal(lib.stop(-1), 0, "m_Stop(-1) returns 0");
    t.Equal(lib.getState(-1), 0, "nothing plays after m_Stop(-1)");
}

// The cursor stands at 2 here, and every channel is free.
void EndOfFile(const Library &lib, const Files &f, Tally &t) {
    const int32_t c = lib.play(f.shortWav.c_str(), 16, 0);
    t.Equal(c, 3, "after m_Stop(-1) the next start takes the channel after the last one used");
    if (c < 0) return;
    t.Check(PlayingFor(lib, c, Seconds(20)).has_value(), "a short file stops playing at its end");
    t.Equal(lib.getState(-1), 0, "m_GetState(-1) is 0 once the only file ended");
    t.Equal(lib.volume(c, 8), -1, "m_Volume on a channel whose file ended");
}

// Channel 3 holds the ended file and the cursor stands at 3.
void AllChannels(const Library &lib, const Files &f, Tally &t) {
    bool order = true;
    for (int32_t expected : {4, 5, 6, 7, 0, 1, 2}) order = lib.play(f.longWav.c_str(), 4, 0) == expected && order;
    t.Check(order, "seven starts take the free channels 4 to 7 and 0 to 2");
    t.Equal(lib.play(f.longWav.c_str(), 4, 0), 3, "with every channel occupied the ended one is reclaimed");
    int32_t playing = 0;
    for (int32_t c = 0; c < 8; ++c) playing += lib.getState(c);
    t.Equal(playing, 8, "eight channels play at once");
    t.Equal(lib.play(f.longWav.c_str(), 4, 0), -1, "a ninth start while eight play returns -1");
    playing = 0;
    for (int32_t c = 0; c < 8; ++c) playing += lib.getState(c);
    t.Equal(playing, 8, "the refused start left all eight playing");
    t.Equal(lib.stop(-1), 0, "m_Stop(-1) of eight playing channels");
    t.Equal(lib.getState(-1), 0, "nothing plays after stopping all eight");
    // The refused start still moved the cursor on, to 4.
    t.Equal(lib.play(f.longWav.c_str(), 4, 0), 5, "the refused start moved the cursor on by one");
    t.Equal(lib.stop(-1), 0, "m_Stop(-1) again");
}

// Threads of this process now.
int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snapshot);
    return n;
}

void Unplayable(const Library &lib, const Files &f, Tally &t) {
    t.Equal(lib.play(f.missing.c_str(), 16, 0), -1, "a missing file gives -1");
    t.Equal(lib.play(f.textWav.c_str(), 16, 0), -1, "a text file named .wav gives -1");
    t.Equal(lib.play(f.emptyWav.c_str(), 16, 0), -1, "an empty file gives -1");
    t.Equal(lib.getState(-1), 0, "failed starts leave nothing playing");
}

// Wine's graph leaves a thread behind for every missing file it is asked to
// render (and about 1 MB with it); the library looks for the file first.
void MissingFilesLeaveNothing(const Library &lib, const Files &f, Tally &t) {
    t.Equal(lib.init(), 0, "missing files: m_Init");
    t.Equal(lib.play((f.missing + L"-folder\\a.wav").c_str(), 16, 0), -1, "a file in a missing folder gives -1");
    lib.stop(-1);
    const int before = ThreadCount();
    for (int i = 0; i < 20; ++i) lib.play(f.missing.c_str(), 16, 0);
    lib.stop(-1);
    const int after = ThreadCount();
    // A little slack for the platform's own pool threads.
    t.Check(before > 0 && after <= before + 2, "twenty missing files leave no thread behind", after - before);
    lib.dispose();
}

// After m_Dispose, m_Init starts the library again on the same cursor (at 0 now).
void DisposeAndStartAgain(const Library &lib, const Files &f, Tally &t) {
    lib.dispose();
    t.Equal(lib.getState(-1), 0, "nothing plays after m_Dispose");
    t.Equal(lib.init(), 0, "m_Init after m_Dispose returns 0");
    const int32_t c = lib.play(f.longWav.c_str(), 16, 0);
    t.Equal(c, 1, "a start after m_Dispose and m_Init takes the next channel");
    if (c >= 0) t.Equal(lib.getState(c), 1, "and that channel plays");
    lib.dispose();
    t.Equal(lib.getState(-1), 0, "nothing plays after the second m_Dispose");
}

}  // namespace

std::optional<Seconds> PlayingFor(const Library &lib, int32_t channel, Seconds limit,
                                  std::chrono::steady_clock::time_point since) {
    while (std::chrono::steady_clock::now() - since < limit) {
        if (lib.getState(channel) == 0) return std::chrono::steady_clock::now() - since;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

int wmain(int argc, wchar_t **argv) {
    // A crash in the platform ends this program with a failure instead of
    // waiting on a debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    const bool timing = argc == 4 && std::wcscmp(argv[1], L"--time") == 0;
    const bool disposing = argc == 3 && std::wcscmp(argv[1], L"--dispose-while-playing") == 0;
    Tally t(timing || disposing);
    const std::wstring dll = DllBesideThisProgram();
    Library lib;
    if (disposing) return LoadLibraryChecked(dll, lib, t) ? DisposeWhilePlayingChild(lib, argv[2]) : 100;
    if (timing) {
        if (!LoadLibraryChecked(dll, lib, t)) return t.Finish();
        const bool timed = TimeStarts(lib, static_cast<int>(std::wcstol(argv[2], nullptr, 10)), argv[3]);
        FreeLibrary(lib.module);
        return timed ? 0 : 1;
    }
    const std::wstring encodedDir = argc == 2 ? argv[1] : L"";
    if (LoadLibraryChecked(dll, lib, t)) {
        CheckVersionResource(dll, t);
        MediaFolder folder;
        if (t.Check(folder.Ready(), "temporary folder for the test files")) {
            Files f{folder.Wav(L"long.wav", 30.0), folder.Wav(L"short.wav", 0.5),
                    folder.Raw(L"text.wav", "These are words, not sound.\r\n"), folder.Raw(L"empty.wav", ""),
                    folder.Missing(L"missing.wav")};
            if (t.Check(!f.longWav.empty() && !f.shortWav.empty() && !f.textWav.empty() && !f.emptyWav.empty(),
                        "test files written")) {
                StartAndWatch(lib, f, t);
                Volume(lib, t);
                Stopping(lib, t);
                EndOfFile(lib, f, t);
                AllChannels(lib, f, t);
                Unplayable(lib, f, t);
                DisposeAndStartAgain(lib, f, t);
                MissingFilesLeaveNothing(lib, f, t);
                HostThreads(lib, f, t);
                DisposeWhilePlaying(f.longWav, t);
                PlayedLengths(lib, encodedDir, t);
            }
        }
        FreeLibrary(lib.module);
    }
    return t.Finish();
}
