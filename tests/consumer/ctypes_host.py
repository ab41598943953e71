"""A Python host over ctypes, as a binding writer without a compiler has it:
the six functions declared by hand from the header (int32_t results and
steps, intptr_t flags, wchar_t paths), loaded from the installed library.
Plays DIR/tone.wav under a name outside ASCII, and a name with a byte that
is not UTF-8, passed as the header says (surrogateescape on Linux).
Usage: ctypes_host.py LIBRARY DIR"""
import ctypes
import os
import shutil
import sys

CHANNELS, ALL, FAILED, SILENT, FULL = 8, -1, -1, 100, 16


def load(path):
    lib = ctypes.CDLL(path)
    i32, wide = ctypes.c_int32, ctypes.c_wchar_p
    for name, result, args in (
        ("m_Init", i32, []),
        ("m_Play", i32, [wide, i32, ctypes.c_ssize_t]),
        ("m_GetState", i32, [i32]),
        ("m_Volume", i32, [i32, i32]),
        ("m_Stop", i32, [i32]),
        ("m_Dispose", None, []),
    ):
        function = getattr(lib, name)
        function.restype, function.argtypes = result, args
    return lib


def expect(what, got, wanted):
    if got != wanted:
        sys.exit(f"{what} gave {got}, expected {wanted}")


def main():
    lib, folder = load(sys.argv[1]), sys.argv[2]
    names = [os.path.join(folder, "t\u00f6ne \u266a.wav")]
    raw = os.path.join(os.fsencode(folder), b"tone \xff.wav")
    names.append(raw.decode("utf-8", "surrogateescape"))
    expect("m_Init", lib.m_Init(), 0)
    for name in names:
        shutil.copy(os.path.join(folder, "tone.wav"), os.fsencode(name))
        channel = lib.m_Play(name, FULL, 0)
        if not 0 <= channel < CHANNELS:
            sys.exit(f"m_Play of {name!a} gave {channel}")
        expect("m_GetState(all)", lib.m_GetState(ALL), 1)
        expect("m_Volume(step 8)", lib.m_Volume(channel, FULL // 2), 0)
        expect("m_Volume(silent)", lib.m_Volume(channel, SILENT), 0)
        expect("m_Stop", lib.m_Stop(channel), 0)
        expect("m_GetState after the stop", lib.m_GetState(channel), 0)
    expect("m_Play of a missing file", lib.m_Play(os.path.join(folder, "gone.wav"), FULL, 0), FAILED)
    expect("m_GetState(channels)", lib.m_GetState(CHANNELS), FAILED)
    lib.m_Dispose()
    expect("m_Play after m_Dispose", lib.m_Play(names[0], FULL, 0), FAILED)
    print(f"ctypes host: played {len(names)} names (one outside ASCII, one not UTF-8), volume, stop, dispose")


main()
