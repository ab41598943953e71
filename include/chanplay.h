/*
 * chanplay: play audio files on eight numbered channels.
 *
 * How to use it
 *   m_Init();                                  once, first
 *   int32_t c = m_Play(L"/sounds/ding.ogg", 16, 0);   start a file at full volume
 *   while (m_GetState(c) == 1) { ... }         1 while it plays, 0 once it ended
 *   m_Volume(c, 8);                            half the steps: 15 dB quieter
 *   m_Stop(c);                                 or m_Stop(-1) for every channel
 *   m_Dispose();                               once, last
 *
 * Channels are numbered 0 to 7. Each start takes the next channel round-robin
 * after the one the previous start took; when all eight are occupied, the
 * first one that is not playing is reclaimed. A channel stays occupied until
 * it is stopped or reclaimed, even after its file ended.
 *
 * Volume steps: 1 to 16 are audible (16 is full volume, every halving of the
 * step is 15 dB quieter), 0 and below are silent, above 16 counts as 16, and
 * exactly 100 is silent.
 *
 * Errors come back only as results: -1 for a channel out of range, a channel
 * that cannot be acted on or a failed start; -2 from m_Stop while a start is
 * in progress. Nothing is logged and no exception leaves the library.
 *
 * Threads: every call may be made from any thread. Calls are serialised
 * inside the library, with one exception: m_Stop made while m_Play runs on
 * another thread does not wait, it returns -2 at once and changes nothing;
 * call it again later. A call made while another thread's call is in
 * progress otherwise waits for it to finish.
 */
#ifndef CHANPLAY_H
#define CHANPLAY_H

#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#define CHANPLAY_API __declspec(dllimport)
#if defined(CHANPLAY_BUILDING)
#undef CHANPLAY_API
#define CHANPLAY_API
#endif
#else
#define CHANPLAY_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Prepares the library: initialises the platform's media services for the
 * calling thread and empties the channel table, stopping and giving back
 * whatever it still held. The round-robin position is kept.
 * Returns 0, always; a platform that cannot start shows later as m_Play
 * returning -1.
 */
CHANPLAY_API int32_t m_Init(void);

/*
 * Starts the file at `path` (a local file path, null-terminated) on a channel
 * and waits until it is heard playing, then sets its volume `step`.
 * `reserved` is not read; pass 0.
 * Returns the channel number 0 to 7; -1 when nothing was started (all eight
 * channels playing, a file that cannot be played, a null path); 0 when `step`
 * is 0, without starting anything.
 */
CHANPLAY_API int32_t m_Play(const wchar_t *path, int32_t step, intptr_t reserved);

/*
 * Asks whether `channel` (0 to 7) is playing, or with -1 whether any channel
 * is. Returns 1 if so, 0 if not, -1 for any other channel number.
 * Each call asks the media graphs afresh; a graph between states may make it
 * wait up to 200 ms.
 */
CHANPLAY_API int32_t m_GetState(int32_t channel);

/*
 * Sets the volume `step` of a playing channel (0 to 7; -1 is not "all").
 * Returns 0 on success, -1 when the channel is out of range or not playing
 * (nothing changed), or the platform's non-zero code when it refused.
 */
CHANPLAY_API int32_t m_Volume(int32_t channel, int32_t step);

/*
 * Stops and frees `channel` (0 to 7, also when already free), or every
 * channel with -1. Returns 0 when done, -1 for any other channel number,
 * and -2, with nothing changed, while m_Play runs on another thread.
 */
CHANPLAY_API int32_t m_Stop(int32_t channel);

/*
 * Stops every channel, gives back everything the library holds and ends its
 * use of the platform's media services. The last call; m_Init starts again.
 */
CHANPLAY_API void m_Dispose(void);

#ifdef __cplusplus
}
#endif

#endif
