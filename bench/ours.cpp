// Ours, two ways: linked from the library's pieces with the adapter's silent
// output chosen, and libchanplay.so itself loaded as a host loads it, on its
// default output.
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "chanplay.h"
#include "output_choice.h"
#include "contestant.h"
#include "gst_output.h"
#include "null_stream.h"

namespace {

// m_Play takes a wide string, so the path is converted through std::filesystem.
std::wstring Wide(const std::string &path) { return std::filesystem::path(path).wstring(); }

class OursLinked final : public Contestant {
public:
    std::string Name() const override { return "ours"; }

    bool Init() override {
        // The output is chosen before m_Init, so the library starts with the silent one in place.
        media::gst::SetOutput(media::gst::SilentOutput());
        return m_Init() == 0;
    }

    int Start(const std::string &path) override { return m_Play(Wide(path).c_str(), CHANPLAY_STEP_FULL, 0); }
    bool Playing(int slot) override { return m_GetState(slot) == 1; }
    // -1 asks about all channels at once instead of one slot.
    bool AnyPlaying() override { return m_GetState(-1) == 1; }
    void Stop(int slot) override { m_Stop(slot); }
    void Dispose() override { m_Dispose(); }
};

// The six functions of the shipped library, looked up by name at CHANPLAY_1.
struct Library {
    void *handle = nullptr;
    decltype(&m_Init) init = nullptr;
    decltype(&m_Play) play = nullptr;
    decltype(&m_GetState) state = nullptr;
    decltype(&m_Stop) stop = nullptr;
    decltype(&m_Dispose) dispose = nullptr;

    bool Open() {
        if (handle) return true;
        // RTLD_NOW resolves the library's functions here, so a missing one fails the load and not
        // a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
        // afterwards.
        handle = dlopen(CHANPLAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        auto find = [this](auto &fn, const char *name) {
            // The pointer's type comes from the header's declaration, so only the name is given as
            // text. A symbol exported without the version CHANPLAY_1 is not found.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlvsym(handle, name, "CHANPLAY_1"));
            return fn != nullptr;
        };
        return find(init, "m_Init") && find(play, "m_Play") && find(state, "m_GetState") && find(stop, "m_Stop") &&
               find(dispose, "m_Dispose");
    }
};

// One Library for the whole process, made on first use; it has no destructor, so the loaded
// library stays mapped.
Library &Shipped() {
    static Library library;
    return library;
}

// Init() has to succeed before the other methods are used: they call through pointers that are
// null until Open() has filled them.
class OursShipped final : public Contestant {
public:
    std::string Name() const override { return "ours"; }
    bool Init() override { return Shipped().Open() && Shipped().init() == 0; }
    int Start(const std::string &path) override { return Shipped().play(Wide(path).c_str(), CHANPLAY_STEP_FULL, 0); }
    bool Playing(int slot) override { return Shipped().state(slot) == 1; }
    bool AnyPlaying() override { return Shipped().state(-1) == 1; }
    void Stop(int slot) override { Shipped().stop(slot); }
    void Dispose() override { Shipped().dispose(); }
};

}  // namespace

std::unique_ptr<Contestant> MakeOursLinked() { return std::make_unique<OursLinked>(); }
std::unique_ptr<Contestant> MakeOursShipped() { return std::make_unique<OursShipped>(); }
