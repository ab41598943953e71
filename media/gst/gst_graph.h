// The filter graph of one channel, over a GStreamer pipeline.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "com_object.h"
#include "gst_output.h"
#include "gst_pipeline.h"

namespace media::gst {

class Graph final : public ComObject<IGraphBuilder, IMediaControl, IBasicAudio, IMediaSeeking> {
public:
    // How long a file may take from RenderFile until it is heard: RenderFile
    // gives up on a preroll past it, and GetState waits no longer for it.
    static constexpr std::chrono::milliseconds kPrerollLimit{3000};

    static HRESULT Create(REFIID iid, void **object);

    // Fails for anything but an existing regular file the framework can
    // decode, and when no output can be reached.
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    // Returns at once; the sound is mixed from the stream's next period.
    HRESULT Run() override;
    // The state reads stopped at once; a sound being heard fades out.
    HRESULT Stop() override;
    // After Run, waits up to the timeout until the sound's first sample has
    // been heard (or it ended), so that a slow output shows as a change in
    // progress rather than as a finished file; never past the preroll limit
    // counted from RenderFile. Reads stopped once an error ended the
    // pipeline or the stream went away.
    HRESULT GetState(LONG timeoutMs, OAFilterState *state) override;
    // Before the first sample is mixed, applies to the whole sound; later, ramps there.
    HRESULT put_Volume(LONG volume) override;
    // Current is the time of the sound heard so far. Stop is the duration
    // (the largest value while that is unknown), never
    // at or before current until the stream has ended, and equal to current
    // from then on. A sound so short that it ended before any read showed
    // it playing shows playing once.
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;

private:
    using Clock = std::chrono::steady_clock;

    Graph() = default;
    ~Graph() override;

    bool WaitUntilRendering(LONG timeoutMs);
    LONGLONG Duration();

    std::shared_ptr<Pipeline> pipeline_;
    Clock::time_point startDeadline_{};
    std::atomic<LONG> level_{0};
    std::atomic<FILTER_STATE> target_{State_Stopped};
    std::atomic<bool> rendering_{false};
    std::atomic<bool> shownPlaying_{false};
    std::atomic<LONGLONG> duration_{-1};  // 100 ns units; -1 unknown
    std::atomic<LONGLONG> end_{-1};       // position once ended; -1 not yet read
};

}  // namespace media::gst
