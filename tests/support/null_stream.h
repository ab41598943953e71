// Output streams for tests that discard the mix but run it at the clock's
// pace, so positions and ends advance in real time.
#pragma once

#include <chrono>
#include <memory>

#include "gst_output.h"

namespace media::gst {

struct NullStreamKind {
    // How long what it is given takes to be heard.
    std::chrono::milliseconds latency{0};
    // Opens, but never plays anything.
    bool stalled = false;
    // Fails this long after it opened, as a lost device does; 0 never.
    std::chrono::milliseconds failAfter{0};
    // Only this many opens succeed; -1 all.
    int opens = -1;
};

StreamMaker NullStreams(NullStreamKind kind = {});

// The library's output on a null stream; `tap` hears what the mixer took.
std::shared_ptr<Output> SilentOutput(std::shared_ptr<MixerTap> tap = nullptr);

}  // namespace media::gst
