// The adapter's own threads, made in one place: each runs detached and owns
// what it is given. The system may refuse one (threads or address space
// run out); every caller goes on without it.
#pragma once

#include <functional>

namespace media::gst {

// Starts `body` on a thread of its own; false when none can be had, and
// `body` is then dropped unrun.
bool StartThread(std::function<void()> body) noexcept;

// Whether a thread may be asked of the system now: always, as the library
// ships (gst_output_choice.cpp); tests refuse them to see it do without.
bool ThreadsAllowed();

}  // namespace media::gst
