// Room left under the process's address-space limit (RLIMIT_AS). GLib ends
// the process when an allocation it did not expect to fail fails, and the
// framework's failure paths under a tight limit crash as often as they
// fail, so the calls that make it allocate look first and start nothing
// without room for what they were measured to take.
#pragma once

#include <cstddef>

namespace media {

// Address space the GStreamer adapter was measured to map (Debian 12,
// through PulseAudio, the worst of it and PipeWire): reservations count
// against the limit as much as what is used. Each thread the framework
// starts maps a stack (8 MiB by default) and may reserve a malloc arena of
// its own (64 MiB, and as much again for a moment while it is aligned).
constexpr size_t kMiB = size_t{1} << 20;
// The first initialisation starts the framework and opens the output:
// 418 MiB (the server connection's memory pools 256 MiB, two threads' 144
// MiB, libraries and plugins 18 MiB), plus a moment's arena alignment.
constexpr size_t kRoomToStartFramework = 496 * kMiB;
// A later one only opens the output again: 256 MiB.
constexpr size_t kRoomToInitialise = 272 * kMiB;
// A graph's start: two streaming threads, 144 MiB, plus a moment's arena
// alignment.
constexpr size_t kRoomPerGraph = 208 * kMiB;

// Whether `bytes` more can be mapped now: true with no limit set, false
// under a limit that leaves less or whose use cannot be read.
bool AddressSpaceToSpare(size_t bytes);

}  // namespace media
