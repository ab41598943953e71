// The filter graph of one channel: a voice in the library's mixer, reading
// a sound from the store of decoded sounds or, where the store does not
// hold it, streamed: from libsndfile's decoder through a ring the feeder
// fills, or from a pipeline for what only the framework reads. The voice is the channel's one state:
// committed or not, stopped, lost with its stream, its positions and its
// level; the graph answers the player's questions from it and keeps none
// of its own.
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
    // How long a streaming file may take from RenderFile to its first
    // decoded sound: RenderFile gives up past it.
    static constexpr std::chrono::milliseconds kPrerollLimit{3000};

    static HRESULT Create(REFIID iid, void **object);

    // Fails for anything but an existing regular file that can be decoded
    // and holds sound, and when no output can be reached. A stored sound is
    // ready at once; a new one is decoded as far as its start needs.
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    // Commits the sound to the output: its first samples go into the block
    // the stream writes next. Returns at once.
    HRESULT Run() override;
    // The state reads stopped at once; a sound being heard fades out.
    HRESULT Stop() override;
    // Running from Run on, until Stop or until the output went away; never waits.
    HRESULT GetState(LONG timeoutMs, OAFilterState *state) override;
    // Before the first sample is mixed, applies to the whole sound; later, ramps there.
    HRESULT put_Volume(LONG volume) override;
    // The voice's positions (see Voice): above zero from Run on, and equal
    // once its last sample has been heard.
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;

private:
    using Clock = std::chrono::steady_clock;

    Graph() = default;
    ~Graph() override;

    void LetGo();
    int64_t StreamedLength();

    std::shared_ptr<Mixer> mixer_;
    std::shared_ptr<Voice> voice_;
    std::shared_ptr<Pipeline> pipeline_;  // only for a sound that streams
    std::atomic<LONG> level_{0};
    int64_t streamedLength_ = -1;  // frames, from the pipeline's duration; -1 unknown
};

}  // namespace media::gst
