// Room left under the process's address-space limit (RLIMIT_AS). GLib ends
// the process when an allocation it did not expect to fail fails, and short
// of room the framework and the sound server's client fail in ways that
// crash or fill stderr, so the calls that make them allocate look first and
// start nothing without room for what they were measured to take.
#pragma once

#include <cstddef>

namespace media {

// What the GStreamer adapter was measured to take (Debian 12, through
// PulseAudio and PipeWire, the larger of the two): the least room from
// which every larger one tried, in steps of 4 to 8 MiB, let the call do all
// it does without a failure or a word on stderr. Reservations count against
// the limit as much as what is used: each new thread maps a stack (8 MiB by
// default) and may reserve a malloc arena of its own (64 MiB); with a
// little less room some of those fail and the call with them, with much
// less it makes do without them.
constexpr size_t kMiB = size_t{1} << 20;
// The first initialisation starts the framework and opens the output:
// 336 MiB through PulseAudio (its memory pools are 256 MiB), 88 through PipeWire.
constexpr size_t kRoomToStartFramework = 344 * kMiB;
// A later one only opens the output again: 256 MiB through PulseAudio.
constexpr size_t kRoomToInitialise = 264 * kMiB;
// A start on a new pipeline (a sound that streams): 156 MiB for the first,
// 84 for later ones.
constexpr size_t kRoomPerGraph = 160 * kMiB;
// A start of a stored sound makes no thread, pipeline or buffer: the graph
// and its voice.
constexpr size_t kRoomPerStart = 4 * kMiB;
// A first start that decodes into the store: the sound itself (at most
// 8 MiB) and the decoder's own; and where no decoding thread runs yet, one
// (a stack and an arena), or the whole sound is decoded by the start.
constexpr size_t kRoomToDecode = 16 * kMiB;
constexpr size_t kRoomForDecodeThread = 80 * kMiB;

// Whether `bytes` more can be mapped now: true with no limit set, false
// under a limit that leaves less or whose use cannot be read.
bool AddressSpaceToSpare(size_t bytes);

}  // namespace media
