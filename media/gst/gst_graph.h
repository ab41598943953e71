// The filter graph of one channel, over a GStreamer pipeline.
#pragma once

#include <atomic>
#include <memory>

#include "com_object.h"
#include "gst_output.h"
#include "gst_pipeline.h"

namespace media::gst {

class Graph final : public ComObject<IGraphBuilder, IMediaControl, IBasicAudio, IMediaSeeking> {
public:
    // How long a file may take to preroll before RenderFile gives up on it.
    static constexpr std::chrono::milliseconds kPrerollLimit{3000};

    static HRESULT Create(REFIID iid, void **object);

    // Fails for anything but an existing regular file the framework can decode.
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT Run() override;
    HRESULT Stop() override;
    // After Run, waits up to the timeout until the pipeline plays and its
    // position has left zero (or it ended), so that a slow output shows as
    // a change in progress rather than as a finished file.
    HRESULT GetState(LONG timeoutMs, OAFilterState *state) override;
    HRESULT put_Volume(LONG volume) override;
    // Stop is the duration (the largest value while that is unknown), never
    // at or before current until the stream has ended, and equal to current
    // from then on.
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;

private:
    Graph() = default;
    ~Graph() override = default;

    bool WaitUntilRendering(LONG timeoutMs);
    LONGLONG Duration();

    Pipeline pipeline_;
    std::atomic<LONG> level_{0};
    std::atomic<FILTER_STATE> target_{State_Stopped};
    std::atomic<bool> rendering_{false};
    std::atomic<LONGLONG> duration_{-1};  // 100 ns units; -1 unknown
    std::atomic<LONGLONG> end_{-1};       // position once ended; -1 not yet read
};

}  // namespace media::gst
