/*
 * Loads the DLL, resolves its six exports into typed function pointers, and compares the file's
 * version resource with fixed expected values. The pointers in a Library are usable once
 * LoadLibraryChecked has returned true; after false, some may still be null. The version check
 * works from the path alone, reading the resource into a buffer and querying that, so it doesn't
 * depend on the loaded module. Both report through the caller's Tally.
 */
#include "library.h"

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

// Through void(*)(), the one function pointer type any other converts from quietly.
template <class F>
F *As(FARPROC proc) {
    return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(proc));
}

// Writes out only after both lookups agree, so a failed check leaves the pointer as it was.
template <class F>
bool Find(HMODULE module, const char *name, WORD ordinal, F *&out, Tally &tally) {
    FARPROC byName = GetProcAddress(module, name);
    // GetProcAddress takes an ordinal in place of a name when the pointer's value fits in its low
    // 16 bits, so the number itself is cast.
    FARPROC byOrdinal = GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
    std::string what = std::string(name) + " found by name";
    if (!tally.Check(byName != nullptr, what.c_str())) return false;
    what = std::string(name) + " at ordinal " + std::to_string(ordinal) + " is the same address";
    if (!tally.Check(byOrdinal == byName, what.c_str())) return false;
    out = As<F>(byName);
    return true;
}

// One string of the version resource's first language block; empty when absent.
std::wstring VersionString(const void *block, const wchar_t *name) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation *translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &size) ||
        size < sizeof(Translation))
        return {};
    wchar_t key[96];
    std::swprintf(key, 96, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t *text = nullptr;
    if (!VerQueryValueW(block, key, reinterpret_cast<void **>(&text), &size) || !text) return {};
    return text;
}

}  // namespace

bool LoadLibraryChecked(const std::wstring &path, Library &lib, Tally &tally) {
    lib.module = LoadLibraryW(path.c_str());
    if (!tally.Check(lib.module != nullptr, "LoadLibrary of chanplay.dll", static_cast<long>(GetLastError())))
        return false;
    // Ordinals follow the alphabetical order of the names.
    bool all = Find(lib.module, "m_Dispose", 1, lib.dispose, tally);
    // Find stands before && so that it runs even after an earlier failure; with the operands
    // swapped, the first missing export would hide the results for the rest.
    all = Find(lib.module, "m_GetState", 2, lib.getState, tally) && all;
    all = Find(lib.module, "m_Init", 3, lib.init, tally) && all;
    all = Find(lib.module, "m_Play", 4, lib.play, tally) && all;
    all = Find(lib.module, "m_Stop", 5, lib.stop, tally) && all;
    all = Find(lib.module, "m_Volume", 6, lib.volume, tally) && all;
    // A surplus export counts as a failed check but doesn't change the return value, since the six
    // pointers are still usable.
    tally.Check(GetProcAddress(lib.module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(7))) == nullptr,
                "no export at ordinal 7");
    return all;
}

void CheckVersionResource(const std::wstring &path, Tally &tally) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (!tally.Check(size > 0, "version resource present", static_cast<long>(GetLastError()))) return;
    // Serves as a plain byte buffer. VerQueryValueW hands back pointers into it, so it must
    // outlive fixed and stay unmodified while they are read.
    std::string block(size, '\0');
    if (!tally.Check(GetFileVersionInfoW(path.c_str(), 0, size, block.data()) != 0, "version resource read")) return;

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    if (!tally.Check(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize) &&
                         fixedSize >= sizeof(VS_FIXEDFILEINFO),
                     "fixed version information"))
        return;
    tally.Check(fixed->dwSignature == 0xFEEF04BD, "fixed version signature");
    // 1.0.0.1: major and minor in the high word, build and revision in the low one.
    tally.Equal(static_cast<long>(fixed->dwFileVersionMS), 0x00010000, "file version 1.0 (high part)");
    tally.Equal(static_cast<long>(fixed->dwFileVersionLS), 0x00000001, "file version .0.1 (low part)");
    tally.Equal(static_cast<long>(fixed->dwProductVersionMS), 0x00010000, "product version 1.0 (high part)");
    tally.Equal(static_cast<long>(fixed->dwProductVersionLS), 0x00000001, "product version .0.1 (low part)");
    tally.Equal(static_cast<long>(fixed->dwFileType), VFT_DLL, "file type is a DLL");

    for (const wchar_t *name : {L"CompanyName", L"FileDescription", L"ProductName", L"LegalCopyright"}) {
        char what[64];
        std::snprintf(what, sizeof what, "version string %ls present", name);
        tally.Check(!VersionString(block.data(), name).empty(), what);
    }
    // An absent string comes back empty and so fails this comparison too.
    tally.Check(VersionString(block.data(), L"FileVersion") == L"1.0.0.1", "version string FileVersion is 1.0.0.1");
}
