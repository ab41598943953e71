#include "media_files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cwchar>

namespace {

constexpr uint32_t kSampleRate = 22050;

void Put16(std::string &out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string &out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

std::string WavBytes(double seconds) {
    const auto frames = static_cast<uint32_t>(seconds * kSampleRate);
    const uint32_t dataSize = frames * 2;
    std::string out;
    out.reserve(44 + dataSize);
    out += "RIFF";
    Put32(out, 36 + dataSize);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kSampleRate);
    Put32(out, kSampleRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, dataSize);
    const double step = 2.0 * 3.14159265358979 * 440.0 / kSampleRate;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(2000.0 * std::sin(step * i));
        Put16(out, static_cast<uint16_t>(sample));
    }
    return out;
}

}  // namespace

MediaFolder::MediaFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return;
    wchar_t name[64];
    std::swprintf(name, 64, L"chanplay-host-%lu\\", static_cast<unsigned long>(GetCurrentProcessId()));
    std::wstring dir = std::wstring(temp) + name;
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
    dir_ = dir;
}

MediaFolder::~MediaFolder() {
    for (const auto &f : files_) DeleteFileW(f.c_str());
    if (!dir_.empty()) RemoveDirectoryW(dir_.c_str());
}

std::wstring MediaFolder::Wav(const wchar_t *name, double seconds) { return Write(name, WavBytes(seconds)); }

std::wstring MediaFolder::Raw(const wchar_t *name, const std::string &bytes) { return Write(name, bytes); }

std::wstring MediaFolder::Write(const wchar_t *name, const std::string &bytes) {
    const std::wstring path = dir_ + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    const BOOL ok = bytes.empty() ||
                    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    files_.push_back(path);
    if (!ok || written != bytes.size()) return {};
    return path;
}
