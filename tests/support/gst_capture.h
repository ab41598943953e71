// An output for tests that keeps what the mixer took from each graph, on a
// null stream at the clock's pace.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer.h"
#include "gst_output.h"
#include "null_stream.h"

namespace media::gst {

// Records each graph's sound, as the mixer took it (at its level), as
// interleaved 32-bit float samples. Streams are numbered in the order the
// graphs were built.
class CaptureOutput final {
public:
    struct Stream {
        int rate = 0;
        int channels = 0;
        std::vector<float> samples;
        bool released = false;  // the mixer has let go of it, and its graph of its pipeline
    };

    // On a null stream of `kind` (one that holds sound in flight, say).
    explicit CaptureOutput(NullStreamKind kind = {});
    operator std::shared_ptr<Output>() const { return output_; }

    size_t streamCount() const;
    // A copy of stream `index` as it is now.
    Stream stream(size_t index) const;

    class Tap;

private:
    std::shared_ptr<Tap> tap_;
    std::shared_ptr<Output> output_;
};

}  // namespace media::gst
