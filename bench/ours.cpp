// Ours: the six exported operations over the GStreamer adapter, its output
// set to the silent clock-paced sink that the peers also play to.
#include <filesystem>

#include "chanplay.h"
#include "contestant.h"
#include "gst_output.h"

namespace {

class Ours final : public Contestant {
public:
    std::string Name() const override { return "ours"; }

    bool Init() override {
        media::gst::SetOutput(media::gst::SilentOutput());
        return m_Init() == 0;
    }

    int Start(const std::string &path) override { return m_Play(std::filesystem::path(path).wstring().c_str(), 16, 0); }
    bool Playing(int slot) override { return m_GetState(slot) == 1; }
    bool AnyPlaying() override { return m_GetState(-1) == 1; }
    void Stop(int slot) override { m_Stop(slot); }
    void Dispose() override { m_Dispose(); }
};

}  // namespace

std::unique_ptr<Contestant> MakeOurs() { return std::make_unique<Ours>(); }
