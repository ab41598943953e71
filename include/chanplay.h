/*
 * chanplay: play audio files on eight numbered channels.
 *
 * This header is the whole interface and its manual. It is plain C89 and
 * compiles as C++ too. Link with -lchanplay (pkg-config: chanplay; CMake:
 * find_package(chanplay 1 CONFIG) and the target chanplay::chanplay).
 *
 * How to use it
 *   m_Init();                                  once, first
 *   int32_t c = m_Play(L"/sounds/ding.ogg", CHANPLAY_STEP_FULL, 0);
 *   if (c == CHANPLAY_FAILED) ...              nothing started
 *   while (m_GetState(c) == 1) { ... }         1 while it plays, 0 once it ended
 *   m_Volume(c, 8);                            half the steps: 15 dB quieter
 *   m_Stop(c);                                 or m_Stop(CHANPLAY_ALL_CHANNELS)
 *   m_Dispose();                               once, last
 *
 * Channels are numbered 0 to CHANPLAY_CHANNELS - 1. Every start (with a
 * step other than 0) moves a round-robin position on by one, 0 to 7 and
 * round again, also when it fails; the process's first start is at 0. It
 * takes the first free channel from that position on, wrapping from 7 to
 * 0. When all eight are occupied, the channels are looked at in the same
 * order, from the same position, and the first one that is not playing is
 * stopped and reclaimed. A channel stays occupied until it is stopped or
 * reclaimed, even after its file ended.
 *
 * Volume steps: 1 to CHANPLAY_STEP_FULL are audible (16 is full volume,
 * every halving of the step is 15 dB quieter), 0 and below are silent,
 * above 16 counts as 16, and exactly CHANPLAY_STEP_SILENT is silent. An
 * audible step s plays at the level 5000 x log10(s / 16) hundredths of a
 * dB, truncated toward zero: the sound's samples times 10^(level / 2000).
 *   step      1     2     3     4     5     6     7     8
 *   level -6020 -4515 -3634 -3010 -2525 -2129 -1795 -1505
 *   step      9    10    11    12    13    14    15    16
 *   level -1249 -1020  -813  -624  -450  -289  -140     0
 *
 * No looping: a start plays its file once, to its end. A host that wants
 * it again starts it again once m_GetState reads 0; that start takes a
 * channel as any start does (the ended one stays occupied until stopped
 * or reclaimed) and needs its step again. m_GetState reads 0 once the
 * last sample has been heard, so the restart's first sample follows it by
 * the output's whole latency plus the wait of the host's poll. Measured on
 * Linux by the benchmark (bench/: a stored 250 ms WAV restarted 20 times,
 * polled every 1 ms, private servers with a null sink, silence taken below
 * -40 dBFS): median 15 ms of silence through PulseAudio, 33 ms through
 * PipeWire (p90 15 and 38 ms); a poll every 10 ms adds 5 ms on average.
 * For a sound without a seam, repeat it within the file.
 *
 * Results: errors come back only as results, never as exceptions, signals
 * or messages (for what the libraries below may still do, see Messages and
 * Memory). CHANPLAY_FAILED (-1) for a channel out of range, a channel that
 * cannot be acted on or a failed start; CHANPLAY_BUSY (-2) from m_Stop
 * while a start is in progress on another thread.
 *
 * Output: on Linux the library opens one output stream at m_Init and keeps
 * it until m_Dispose, on the sound server (PulseAudio, or PipeWire's
 * PulseAudio service) or, without one, the ALSA device; every channel is
 * mixed into it in the library. A start with no audio output reachable
 * fails. When the output goes away (the server ends, or ends or fails just
 * the library's stream, or the device is lost), every channel reads not
 * playing (m_GetState 0) within about a second. No start waits for an
 * output that is gone or does not answer: while nothing can be heard,
 * starts fail at once (CHANPLAY_FAILED, within about 50 ms), and the
 * library opens the stream again on a thread of its own, never the
 * caller's, trying once a second on what is reachable then, with no start
 * needed to prompt it. Starts succeed again within about two seconds of
 * the output coming back (a server restarted, thawed or coming up late);
 * the server is looked for once a second while the ALSA device plays. The
 * ALSA device is kept open while sounds follow each other, let go after
 * about 2 s with nothing playing (as the server stream is then paused) and
 * opened again by the next start, which returns at once. A
 * server that takes connections and never answers (stopped, or its address
 * held by a stuck process) is waited for, at most one attempt at a time,
 * and not gone around to the ALSA device, which may lead to that same
 * server. The stream holds about 15 ms ahead of the ear (about 20 ms
 * through PipeWire, served in its cycles): a volume change or a stop is
 * heard that much later, a change ramped over about 5 ms, a stop faded
 * over about 2 ms. On Windows sound goes where the platform's media
 * framework sends it. The library reads no setting, file or
 * environment variable of its own. A host that wants sound on a machine
 * without a device runs a sound server with a null sink.
 *
 * Messages: the library itself writes nothing to stdout or stderr and logs
 * nothing. On Linux the libraries below it may write to stderr, each its
 * own way; what a host can do about each:
 *   GStreamer's and GLib's warnings (a thread or a descriptor that could
 *   not be had, a plugin that could not be loaded), through GLib's log
 *   handlers. Those handlers are the host's: install your own
 *   (g_log_set_writer_func) to route or silence them; the library never
 *   replaces them.
 *   GStreamer's debug log, only when the environment sets GST_DEBUG:
 *   unset it, send it to a file with GST_DEBUG_FILE, or replace its log
 *   function (gst_debug_remove_log_function).
 *   ALSA's and its plugins' messages are discarded on the library's own
 *   stream thread, where every ALSA call of the library is made; the
 *   host's ALSA error handler is left as it is.
 *   libpulse's own log, which does not go through GLib (for instance
 *   "mmap() failed: Cannot allocate memory" when memory runs short): set
 *   PULSE_LOG_SYSLOG=1 in the environment before m_Init to send it to the
 *   system log, or point stderr elsewhere.
 *   GLib's last words before it ends the process on a failed allocation
 *   it did not expect (see Memory), written straight to stderr.
 *
 * Memory: on Linux, under an address-space limit (RLIMIT_AS), the library
 * looks for room before it makes the framework allocate. m_Init needs room
 * for starting the framework and opening the output, about 340 MiB of
 * address space the first time in a process and 260 MiB later (the
 * framework and the sound server's client reserve far more than they
 * use); a start of a stored sound, about 4 MiB; a first start that
 * decodes into the store, about 16 MiB (and 80 MiB more for the library's
 * decoding thread, without which the start decodes the whole file itself);
 * a start of a sound that streams, 16 MiB (and 80 MiB more for the
 * library's streaming thread, the first time), or where it streams
 * through a framework pipeline (see Decoded sounds), about 160 MiB.
 * With less, m_Init
 * returns 0 and starts nothing, later calls answer as before m_Init and
 * the next m_Init tries again; a start fails. What the library cannot see
 * coming: GLib ends the process (abort) when an allocation it did not
 * expect to fail fails, so memory that runs out while a call is under way
 * (another thread of the host allocating meanwhile), or a machine out of
 * memory with no limit set (where the kernel chooses what to end), can
 * still end the process.
 *
 * Forked children: in a process made by fork() from one that has called
 * any function of the library, every call answers as before m_Init:
 * m_GetState 0, m_Volume CHANPLAY_FAILED, m_Stop 0, m_Play CHANPLAY_FAILED
 * (0 for step 0), m_Init returns 0 and starts nothing, m_Dispose does
 * nothing. No call there waits for a lock or touches the parent's sound,
 * which plays on in the parent. A child that wants sound of its own execs
 * a program that uses the library afresh.
 *
 * Threads: every function may be called from any thread; the host needs
 * no thread or main loop of its own for the library. Starts (m_Play with
 * a step other than 0), m_Init and m_Dispose are serialised and served in
 * the order they were called: each waits only for those of them already
 * waiting or running when it was made, never for one made after it. The
 * channel table is taken only for short steps, first come first served: a
 * call made while another thread's call holds it waits behind that call.
 * While a start runs, m_Stop from another thread returns CHANPLAY_BUSY at
 * once and changes nothing (call it again later); m_GetState and m_Volume
 * on other channels keep answering.
 *
 * Bounds: each function below gives the bound of its own work, which
 * holds whatever the media framework or the system does. A start, m_Init
 * or m_Dispose returns within its own bound plus the bounds of the starts,
 * m_Init and m_Dispose calls already waiting or running when it was made.
 * m_GetState, m_Volume and m_Stop return within their own bound plus the
 * time the calls ahead of them hold the channel table (one step each,
 * within that call's own bound).
 *
 * Before m_Init and after m_Dispose no channel is occupied: m_GetState
 * answers 0, m_Volume CHANPLAY_FAILED, m_Stop 0, and m_Play fails
 * (CHANPLAY_FAILED, nothing started). m_Init may be called again after
 * m_Dispose to start over.
 */
#ifndef CHANPLAY_H
#define CHANPLAY_H

#include <stdint.h>
#include <wchar.h>

/* The library's version, 1.0.0.1: major, minor, patch and a fourth part.
 * A new major version may change the interface; within one it only grows. */
#define CHANPLAY_VERSION_MAJOR 1
#define CHANPLAY_VERSION_MINOR 0
#define CHANPLAY_VERSION_PATCH 0
#define CHANPLAY_VERSION_TWEAK 1

/* Number of channels; channels are 0 to CHANPLAY_CHANNELS - 1. */
#define CHANPLAY_CHANNELS 8
/* Channel argument meaning every channel, for m_GetState and m_Stop. */
#define CHANPLAY_ALL_CHANNELS (-1)
/* Result: out of range, nothing to act on, or nothing started. */
#define CHANPLAY_FAILED (-1)
/* Result of m_Stop while a start is in progress on another thread. */
#define CHANPLAY_BUSY (-2)
/* Volume step that is silent (as are 0 and below). */
#define CHANPLAY_STEP_SILENT 100
/* Volume step of full volume; larger steps count as this one. */
#define CHANPLAY_STEP_FULL 16

/* The same values as constants of the type the functions take and return,
 * for binding generators: they type a macro that is not negative as
 * unsigned (bindgen: u32), these as int32_t (bindgen: i32). The macros are
 * for #if and case labels. Marked unused so that a host that leaves them
 * unused is not warned (GCC's -Wunused-const-variable=2). */
#if defined(__GNUC__)
#define CHANPLAY_UNUSED __attribute__((unused))
#else
#define CHANPLAY_UNUSED
#endif
static const int32_t chanplay_channels CHANPLAY_UNUSED = CHANPLAY_CHANNELS;
static const int32_t chanplay_all_channels CHANPLAY_UNUSED = CHANPLAY_ALL_CHANNELS;
static const int32_t chanplay_failed CHANPLAY_UNUSED = CHANPLAY_FAILED;
static const int32_t chanplay_busy CHANPLAY_UNUSED = CHANPLAY_BUSY;
static const int32_t chanplay_step_silent CHANPLAY_UNUSED = CHANPLAY_STEP_SILENT;
static const int32_t chanplay_step_full CHANPLAY_UNUSED = CHANPLAY_STEP_FULL;

/* The calling convention of every function: __cdecl on 32-bit Windows,
 * the platform's default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define CHANPLAY_CALL __cdecl
#else
#define CHANPLAY_CALL
#endif

#if defined(_WIN32)
#if defined(CHANPLAY_BUILDING)
#define CHANPLAY_API
#else
#define CHANPLAY_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CHANPLAY_API __attribute__((visibility("default")))
#else
#define CHANPLAY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Prepares the library: initialises the platform's media services and
 * empties the channel table, stopping and giving back whatever it still
 * held. The round-robin position is kept.
 * Returns 0, always; a platform that cannot start (or that there is no
 * room for, see Memory) shows later as m_Play returning CHANPLAY_FAILED.
 * Blocks: waits for the starts, m_Init and m_Dispose calls made before it
 * (see Bounds above), looks for the audio output (milliseconds; up to
 * about 2 s when a sound server takes connections but does not answer),
 * then stops what the table held, promptly.
 */
CHANPLAY_API int32_t CHANPLAY_CALL m_Init(void);

/*
 * Starts the file at `path` on a channel and gives it its volume `step`.
 * `reserved` is not read; pass 0.
 *
 * Step 0 starts nothing and returns 0, which is also the number of
 * channel 0: the result cannot tell the two apart. Never pass step 0; for
 * a start that is silent, pass CHANPLAY_STEP_SILENT.
 *
 * Returns the channel number 0 to 7; CHANPLAY_FAILED when nothing was
 * started (all channels playing, a file that cannot be played, no audio
 * output, a null path, before m_Init); 0 for step 0, as above.
 *
 * The path is a null-terminated local file path, never a URI or anything
 * else: "file:///a.ogg" names a file in a folder called "file:". A relative
 * path is taken from the process's current directory at the time of the
 * call. The path must name a regular file (symbolic links are followed);
 * a folder, FIFO or device fails the start without being read.
 *   Linux: wchar_t holds Unicode code points (UTF-32). Each is turned into
 *   its UTF-8 bytes, which are the bytes of the file name on disk. The code
 *   points U+DC80 to U+DCFF stand for the single raw bytes 0x80 to 0xFF, so
 *   that a name which is not valid UTF-8 (a Latin-1 name from an old
 *   archive) can be named too; this is the convention other POSIX runtimes
 *   use for such names (Python's os.fsdecode and os.fsencode). Any other
 *   surrogate (U+D800 to U+DC7F, U+DD00 to U+DFFF) or a value above
 *   U+10FFFF fails the start.
 *   Windows: wchar_t holds UTF-16, handed to the platform as it is; the
 *   platform's rules for file names apply.
 *   A path from UTF-8, ended by a 0 wchar_t: on Linux one wchar_t per code
 *   point, each byte that is not part of valid UTF-8 as U+DC00 + byte (C:
 *   mbrtowc in the locale C.UTF-8; Rust: s.chars().map(|c| c as wchar_t)
 *   for a str; Python: name.decode("utf-8", "surrogateescape")); on
 *   Windows its UTF-16 (MultiByteToWideChar(CP_UTF8, ...); Rust:
 *   s.encode_utf16()).
 *
 * Decoded sounds (Linux): the first start of a file decodes it into
 * memory, in the mixer's format (48 kHz stereo float), and keeps it; later
 * starts of the same file play from memory, with no decoder of their own,
 * and every channel playing it shares it. A file is known by its path and
 * what the file system tells of it (device, inode, size, modification and
 * change times): a file changed on disk is read again at its next start.
 * A file changed while it plays (rewritten, truncated, replaced) never
 * plays as noise: its channel plays on what was decoded before the change,
 * or ends. The store holds at most 64 MiB, the least recently started
 * sound that no channel plays going first; a sound is stored when it
 * decodes to at most 8 MiB (about 21 s; an MP3 without a length header
 * when its file's size guarantees that much), and longer ones and sounds
 * that find the store full of playing sounds are decoded while they play
 * instead (about 0.1 MiB a channel for WAV, 0.3 MiB for Ogg Vorbis, on one
 * thread of the library's for every such channel; formats libsndfile does
 * not read, such as MP3, on a framework pipeline of their own, with a few
 * threads each and more memory). A file of no sound fails the start.
 *
 * Blocks: on Linux, a start of a stored sound commits its first samples to
 * the output and returns at once, without waiting for the server or for
 * the sound to be heard: the channel reads playing (m_GetState 1) from the
 * moment m_Play returns, whatever the sound's length, until its last sample
 * has been heard. The sound is heard about 15 to 20 ms later (the
 * stream's latency). A file's first start decodes its first 100 ms before
 * it returns (well under a millisecond for WAV, a few for Ogg Vorbis) and
 * the rest on a thread of the library's; a sound that streams returns once
 * its first block is decoded. A start fails at once while the server takes
 * no sound (stopped). Its own work returns within 3 s plus a small margin,
 * whatever the file, the framework or the system does. Before its work it
 * waits for the starts, m_Init and m_Dispose calls made before it (see
 * Bounds above).
 */
CHANPLAY_API int32_t CHANPLAY_CALL m_Play(const wchar_t *path, int32_t step, intptr_t reserved);

/*
 * Asks whether `channel` (0 to 7) is playing, or with CHANPLAY_ALL_CHANNELS
 * whether any channel is. Returns 1 if so, 0 if not, CHANPLAY_FAILED for
 * any other channel number. Each call asks the media graphs afresh.
 * Blocks: up to 200 ms for each channel it examines whose graph is between
 * states (so up to 8 x 200 ms with CHANPLAY_ALL_CHANNELS); otherwise
 * promptly. On Linux every channel answers promptly.
 */
CHANPLAY_API int32_t CHANPLAY_CALL m_GetState(int32_t channel);

/*
 * Sets the volume `step` of a playing channel (0 to 7;
 * CHANPLAY_ALL_CHANNELS is not "all" here). Returns 0 on success,
 * CHANPLAY_FAILED when the channel is out of range or not playing (nothing
 * changed), or else the code of the platform's audio interface when it
 * refused the level:
 *   Windows: the HRESULT of IBasicAudio::put_Volume, passed through as it
 *   is (E_NOTIMPL when the file has no audio renderer, for instance).
 *   Linux: an HRESULT-shaped failure code of the library's media layer,
 *   below -2,000,000,000 (E_INVALIDARG is 0x80070057, -2147024809), so
 *   never 0, CHANPLAY_FAILED or CHANPLAY_BUSY. The levels the volume law
 *   gives are all within the range the layer takes, so on Linux m_Volume
 *   answers 0 or CHANPLAY_FAILED in practice.
 * Blocks: up to 200 ms, the wait of its playing test (as m_GetState).
 */
CHANPLAY_API int32_t CHANPLAY_CALL m_Volume(int32_t channel, int32_t step);

/*
 * Stops and frees `channel` (0 to 7, also when already free), or every
 * channel with CHANPLAY_ALL_CHANNELS. Returns CHANPLAY_BUSY, with nothing
 * changed, while a start is in progress on another thread; that is looked
 * at before the argument, so m_Stop(8) during a start returns
 * CHANPLAY_BUSY too. Otherwise 0 when done, and CHANPLAY_FAILED for any
 * other channel number.
 * Blocks: returns at once (microseconds): a stopped channel fades out over
 * about 2 ms and what it held is let go afterwards on a thread of the
 * library's; neither this call nor one on another thread waits for either.
 * Only while sixteen stopped long sounds are still being let go does
 * it wait for room, without holding up other calls, and within half a
 * second even when the output does not answer.
 */
CHANPLAY_API int32_t CHANPLAY_CALL m_Stop(int32_t channel);

/*
 * Stops every channel, gives back everything the library holds and ends
 * its use of the platform's media services. The last call; m_Init starts
 * again. Called before m_Init, or twice, it changes nothing.
 * Blocks: waits for the starts, m_Init and m_Dispose calls made before it
 * (see Bounds above), then for stop fades still running (tens of
 * milliseconds; a fraction of a second at most).
 */
CHANPLAY_API void CHANPLAY_CALL m_Dispose(void);

#ifdef __cplusplus
}
#endif

#endif
