// The files the host test plays, written into a folder of its own under the
// system's temporary folder and removed with it.
#pragma once

#include <string>
#include <vector>

enum class WavEncoding {
    kPcm16,      // 16-bit PCM at 22050 Hz
    kPcm8At8k,   // 8-bit PCM at 8000 Hz
    kMuLawAt8k,  // G.711 mu-law at 8000 Hz
};

class MediaFolder {
public:
    MediaFolder();
    ~MediaFolder();
    MediaFolder(const MediaFolder &) = delete;
    MediaFolder &operator=(const MediaFolder &) = delete;

    bool Ready() const { return !dir_.empty(); }

    // A mono WAV file holding a quiet tone of the given length.
    std::wstring Wav(const wchar_t *name, double seconds, WavEncoding encoding = WavEncoding::kPcm16);
    // A file holding exactly these bytes (none for an empty file).
    std::wstring Raw(const wchar_t *name, const std::string &bytes);
    // A path in the folder that names no file.
    std::wstring Missing(const wchar_t *name) const { return dir_ + name; }

private:
    std::wstring Write(const wchar_t *name, const std::string &bytes);

    std::wstring dir_;  // ends with a backslash
    std::vector<std::wstring> files_;
};
