// What the host test's groups of checks share: the files they play and how
// they watch a channel.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "library.h"
#include "tally.h"

struct Files {
    std::wstring longWav;   // outlasts the whole run
    std::wstring shortWav;  // ends while polled
    std::wstring textWav;
    std::wstring emptyWav;
    std::wstring missing;
};

using Seconds = std::chrono::duration<double>;

// Polls the channel every 20 ms until it stops playing; how long after
// `since` that was, or nothing if it still plays `limit` after it.
std::optional<Seconds> PlayingFor(const Library &lib, int32_t channel, Seconds limit,
                                  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now());

// Threads of the host: a single-threaded-apartment host thread, starts from
// other threads, m_Init twice, m_Dispose from another thread, m_Stop during a start.
void HostThreads(const Library &lib, const Files &f, Tally &t);

// Each kind of file plays for about its length: WAV encodings, Ogg Vorbis and
// MP3 from `encodedDir` (written before the test, see scripts/test_windows.sh),
// and a path with characters outside ASCII.
void PlayedLengths(const Library &lib, const std::wstring &encodedDir, Tally &t);

// m_Dispose while channels play, in a host process of its own that this
// program starts (as `--dispose-while-playing FILE`) and watches exit.
void DisposeWhilePlaying(const std::wstring &file, Tally &t);
// That process's body: 0, or the faults it found.
int DisposeWhilePlayingChild(const Library &lib, const std::wstring &file);

// Times `starts` starts of a short WAV file and prints the median and 90th
// percentile as a Markdown table row labelled `label`.
bool TimeStarts(const Library &lib, int starts, const std::wstring &label);
