// An output for tests and benchmarks that keeps what the graphs render.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "gst_output.h"

namespace media::gst {

// Records what each graph renders, as interleaved 32-bit float samples at
// the clock's pace. Streams are numbered in the order their graphs were built.
class CaptureOutput final : public Output {
public:
    struct Stream {
        int rate = 0;
        int channels = 0;
        std::vector<float> samples;
        bool released = false;  // the sink, and with it its graph's pipeline, is gone
    };

    CaptureOutput();
    ~CaptureOutput() override;  // after every graph that used it is gone
    GstElement *MakeSink() override;

    size_t streamCount() const;
    // A copy of stream `index` as it is now.
    Stream stream(size_t index) const;

    struct Slot;

private:
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace media::gst
