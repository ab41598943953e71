/*
 * Creates a temporary folder named after the process id, writes generated tones or raw bytes into
 * it, and deletes them when the object goes. Both kinds of file pass through Write, which records
 * each path it creates for the destructor. Failure is signalled by empty strings: an empty dir_
 * makes Ready false, and an empty returned path means the file wasn't fully written. Callers
 * should check Ready first, because with an empty dir_ a name would resolve against the current
 * directory.
 */
#include "media_files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>

#include "wav_writer.h"

namespace {

// The tests' own WAV writer, at the rates and encodings these files need: a
// quiet 440 Hz tone, mono.
std::string WavBytes(WavEncoding encoding, double seconds) {
    testfiles::Tone tone;
    tone.seconds = seconds;
    tone.amplitude = 2000.0 / 32768.0;
    testfiles::WavEncoding written = testfiles::WavEncoding::kS16;
    switch (encoding) {
        case WavEncoding::kPcm8At8k:
            tone.rate = 8000;
            written = testfiles::WavEncoding::kU8;
            break;
        case WavEncoding::kMuLawAt8k:
            tone.rate = 8000;
            written = testfiles::WavEncoding::kMuLaw;
            break;
        case WavEncoding::kPcm16:
            tone.rate = 22050;
            break;
    }
    const std::vector<uint8_t> bytes = testfiles::WavBytes(written, tone);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

MediaFolder::MediaFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // A result above MAX_PATH is the size the call would have needed, not a length written to
    // temp.
    if (n == 0 || n > MAX_PATH) return;
    wchar_t name[64];
    std::swprintf(name, 64, L"chanplay-host-%lu\\", static_cast<unsigned long>(GetCurrentProcessId()));
    std::wstring dir = std::wstring(temp) + name;
    // A folder that already exists under this process id is accepted and reused.
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
    dir_ = dir;
}

MediaFolder::~MediaFolder() {
    // The files go first because RemoveDirectoryW removes only an empty directory.
    for (const auto &f : files_) DeleteFileW(f.c_str());
    if (!dir_.empty()) RemoveDirectoryW(dir_.c_str());
}

std::wstring MediaFolder::Wav(const wchar_t *name, double seconds, WavEncoding encoding) {
    return Write(name, WavBytes(encoding, seconds));
}

std::wstring MediaFolder::Raw(const wchar_t *name, const std::string &bytes) { return Write(name, bytes); }

std::wstring MediaFolder::Write(const wchar_t *name, const std::string &bytes) {
    const std::wstring path = dir_ + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    // Empty content skips the write; written stays 0, matches the size, and the empty file counts
    // as success.
    const BOOL ok = bytes.empty() ||
                    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // Recorded before the result is checked, so that a partly written file is deleted too.
    files_.push_back(path);
    if (!ok || written != bytes.size()) return {};
    return path;
}
