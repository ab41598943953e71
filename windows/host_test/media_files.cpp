#include "media_files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cwchar>

namespace {

void Put16(std::string &out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string &out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// G.711 mu-law of a 16-bit sample.
uint8_t MuLaw(int16_t sample) {
    constexpr int kBias = 0x84, kClip = 32635;
    int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
    const int sign = sample < 0 ? 0x80 : 0;
    if (magnitude > kClip) magnitude = kClip;
    magnitude += kBias;
    int exponent = 7;
    for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

struct Format {
    uint16_t tag;  // 1 PCM, 7 mu-law
    uint32_t rate;
    uint16_t bits;
};

Format FormatOf(WavEncoding encoding) {
    switch (encoding) {
        case WavEncoding::kPcm8At8k: return {1, 8000, 8};
        case WavEncoding::kMuLawAt8k: return {7, 8000, 8};
        case WavEncoding::kPcm16: break;
    }
    return {1, 22050, 16};
}

std::string WavBytes(WavEncoding encoding, double seconds) {
    const Format format = FormatOf(encoding);
    const auto frames = static_cast<uint32_t>(seconds * format.rate);
    const uint32_t bytesPerFrame = format.bits / 8u;
    const uint32_t dataSize = frames * bytesPerFrame;
    // Formats other than PCM carry the extension size and a sample count.
    const bool pcm = format.tag == 1;
    const uint32_t fmtSize = pcm ? 16 : 18;
    std::string out;
    out.reserve(64 + dataSize);
    out += "RIFF";
    Put32(out, 4 + (8 + fmtSize) + (pcm ? 0 : 12) + 8 + dataSize);
    out += "WAVEfmt ";
    Put32(out, fmtSize);
    Put16(out, format.tag);
    Put16(out, 1);  // mono
    Put32(out, format.rate);
    Put32(out, format.rate * bytesPerFrame);
    Put16(out, static_cast<uint16_t>(bytesPerFrame));
    Put16(out, format.bits);
    if (!pcm) {
        Put16(out, 0);
        out += "fact";
        Put32(out, 4);
        Put32(out, frames);
    }
    out += "data";
    Put32(out, dataSize);
    const double step = 2.0 * 3.14159265358979 * 440.0 / format.rate;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(2000.0 * std::sin(step * i));
        if (format.bits == 16)
            Put16(out, static_cast<uint16_t>(sample));
        else if (pcm)
            out.push_back(static_cast<char>(128 + sample / 256));  // 8-bit PCM is unsigned
        else
            out.push_back(static_cast<char>(MuLaw(sample)));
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

std::wstring MediaFolder::Wav(const wchar_t *name, double seconds, WavEncoding encoding) {
    return Write(name, WavBytes(encoding, seconds));
}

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
