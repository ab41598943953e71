/*
 * Keeps a table of awkward paths and files, each row pairing a function that builds its input with
 * the outcome expected from playing it. Nothing is created while the table itself is set up: a
 * row's maker runs when a caller passes it a SoundFolder, and it returns the wide path to play.
 * The makers start from a short tone, seeded noise or a bare path, then cut, patch, rename or link
 * the result. Where a FIFO, link, nested folder or Ogg encoding cannot be made, the maker returns
 * kNotMade in place of a path. The last two rows also carry a step that alters the file during
 * playback.
 */
#include "bad_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace e2e {
namespace {

// Told apart from the deliberately empty path of "EmptyPath" by made alone, since both have empty
// text and null false.
const Path kNotMade{L"", false, false};

// Leaves null and made at their defaults, so the result counts as a real, created path even where
// the file is missing on purpose.
Path P(const std::filesystem::path &p) { return {p.wstring()}; }

std::vector<uint8_t> Text(const char *text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// The fixed seed gives the same bytes on every run and for every call of the same size. The three
// noise files therefore differ in name only, and a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t size) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(size);
    for (auto &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// The default tone (0.3 s, 44.1 kHz mono, 16 bit) as a WAV file of 44 header bytes.
constexpr size_t kWavHeader = 44;
// The header keeps announcing the full length, because only the tail is dropped. Keeping 44 + 2 *
// 6615 = 13274 bytes leaves 6615 mono frames, which is 0.15 s at 44.1 kHz.
std::vector<uint8_t> CutWav(size_t keep) {
    auto bytes = WavBytes(WavEncoding::kS16, Tone{});
    bytes.resize(keep);
    return bytes;
}

// The default tone's WAV with one little-endian header field replaced.
std::vector<uint8_t> PatchedWav(size_t offset, uint32_t value, size_t width) {
    auto bytes = WavBytes(WavEncoding::kS16, Tone{});
    // Lowest byte first: 0xFFFFFFF0 at offset 40 with width 4 is stored as F0 FF FF FF. The offset
    // and width are not checked, so they must stay inside the file.
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}
// Byte offsets into the 44-byte header. The caller of PatchedWav supplies the matching width: 4
// for the sizes and the rate, 2 for channels, block align and bits.
constexpr size_t kRiffSize = 4, kFmtSize = 16, kChannels = 22, kRate = 24, kBlockAlign = 32, kBits = 34,
                 kDataSize = 40;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the leading Ogg pages whose granule position is zero: the stream headers.
std::vector<uint8_t> OggHeaderPages(const std::vector<uint8_t> &ogg) {
    size_t at = 0;
    // A page header is 27 bytes before its segment table, so this bound makes the reads up to byte
    // 26 valid. The walk also ends at anything that does not start with the page mark.
    while (at + 27 <= ogg.size() && std::memcmp(&ogg[at], "OggS", 4) == 0) {
        uint64_t granule = 0;
        // The granule position is little-endian in bytes 6 to 13, so it is gathered from the
        // highest byte down.
        for (int i = 7; i >= 0; --i) granule = granule << 8 | ogg[at + 6 + static_cast<size_t>(i)];
        if (granule != 0) break;
        const size_t segments = ogg[at + 26];
        size_t size = 27 + segments;
        // The body length is the sum of the segment table's entries: one segment of 30 bytes makes
        // a page of 27 + 1 + 30 = 58. The second condition stops at the end of the buffer if the
        // table itself is cut short.
        for (size_t s = 0; s < segments && at + 27 + s < ogg.size(); ++s) size += ogg[at + 27 + s];
        at += size;
    }
    // A cut last page can push the position past the end, hence the clamp.
    return {ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(std::min(at, ogg.size()))};
}

// A file at the end of nested folders, made one level at a time so that the
// whole path may be longer than the system accepts at once.
Path Nested(const SoundFolder &f, size_t pathLength) {
    const std::string level(200, 'd');
    std::string path = f.path().string();
    int dir = ::open(path.c_str(), O_DIRECTORY | O_RDONLY);
    // Each level adds 201 characters, and stopping within 250 of the goal keeps the file name
    // under the usual 255 limit. For a 20-character folder and a goal of 4095, 20 levels reach
    // 4040, leaving a slash and a 54-character name.
    while (dir >= 0 && path.size() + 250 < pathLength) {
        ::mkdirat(dir, level.c_str(), 0700);
        // Opening relative to the parent means the system sees just one 200-character name at a
        // time. A failed mkdirat shows up here as a negative descriptor, which ends the loop.
        const int next = ::openat(dir, level.c_str(), O_DIRECTORY | O_RDONLY);
        ::close(dir);
        dir = next;
        path += "/" + level;
    }
    const std::string name = std::string(pathLength - path.size() - 1 - 4, 'f') + ".wav";
    const auto bytes = WavBytes(WavEncoding::kS16, Tone{});
    const int file = dir < 0 ? -1 : ::openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // A short write counts as not made, so a partial file is never passed off as the whole tone.
    const bool written = file >= 0 && ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (file >= 0) ::close(file);
    if (dir >= 0) ::close(dir);
    if (!written) return kNotMade;
    return {std::filesystem::path(path + "/" + name).wstring()};
}

// Opening a FIFO for reading normally blocks until a writer appears, and nothing here opens one
// for writing.
Path Fifo(const SoundFolder &f, const char *name) {
    const auto fifo = f.path() / name;
    return ::mkfifo(fifo.c_str(), 0600) == 0 ? P(fifo) : kNotMade;
}

// The target is not required to exist, which the dangling link and the loop rely on. A relative
// target is resolved from the link's own folder, so "loop.wav" pointing to "loop.wav" leads back
// to itself.
Path Symlink(const SoundFolder &f, const std::filesystem::path &target, const char *name) {
    std::error_code error;
    std::filesystem::create_symlink(target, f.path() / name, error);
    return error ? kNotMade : P(f.path() / name);
}

// A WAV big enough that the framework is still reading it from disk when
// it is changed: 5 s of 48 kHz stereo float, 1.9 MB.
std::filesystem::path BigWav(const SoundFolder &f, const char *name) {
    Tone tone;
    tone.rate = 48000;
    tone.channels = 2;
    tone.seconds = 5.0;
    return f.Wav(name, WavEncoding::kF32, tone);
}

// The makers capture nothing, so they convert to plain function pointers. Names such as "t.wav"
// recur across rows, which works because each case gets its own folder.
const BadInput kBadInputs[] = {
    {"Missing", Expect::kFails, [](const SoundFolder &f) { return P(f.path() / "missing.wav"); }},
    {"Directory", Expect::kFails, [](const SoundFolder &f) { return P(f.path()); }},
    {"Empty", Expect::kFails, [](const SoundFolder &f) { return P(f.Write("empty.wav", {})); }},
    {"TextNamedWav", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("notes.wav", Text("not a sound, only some words\n"))); }},
    {"TruncatedHeader", Expect::kFails, [](const SoundFolder &f) { return P(f.Write("cut-header.wav", CutWav(30))); }},
    {"HeaderWithoutData", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("no-data.wav", CutWav(kWavHeader))); }},
    // The header still announces 0.3 s.
    {"TruncatedBody", Expect::kPlays,
     [](const SoundFolder &f) { return P(f.Write("cut-body.wav", CutWav(kWavHeader + 2 * 6615))); }, 0.15},
    {"DataSizeFarBeyondTheFile", Expect::kPlays,
     [](const SoundFolder &f) {
         auto bytes = PatchedWav(kDataSize, 0xFFFFFFF0u, 4);
         // The RIFF size would have to be the data size plus 36, which no longer fits in 32 bits,
         // so it is set to its largest value. The samples are all present, hence the 0.3 s
         // expected.
         for (size_t i = 0; i < 4; ++i) bytes[kRiffSize + i] = 0xFF;
         return P(f.Write("huge-data.wav", bytes));
     },
     0.3},
    {"FmtChunkFarBeyondTheFile", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("huge-fmt.wav", PatchedWav(kFmtSize, 0xFFFFFFF0u, 4))); }},
    {"ZeroSampleRate", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("rate0.wav", PatchedWav(kRate, 0, 4))); }},
    {"ZeroChannels", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("channels0.wav", PatchedWav(kChannels, 0, 2))); }},
    {"HugeSampleRate", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("rate-max.wav", PatchedWav(kRate, 0xFFFFFFFFu, 4))); }},
    {"HugeChannelCount", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("channels-max.wav", PatchedWav(kChannels, 0xFFFF, 2))); }},
    {"HugeBitsPerSample", Expect::kEither,
     [](const SoundFolder &f) { return P(f.Write("bits-max.wav", PatchedWav(kBits, 0xFFFF, 2))); }},
    // The frame's size is told by the channels and bits too: either refused or played whole.
    {"ZeroBlockAlign", Expect::kEither,
     [](const SoundFolder &f) { return P(f.Write("align0.wav", PatchedWav(kBlockAlign, 0, 2))); }},
    {"OggWithOnlyItsHeaders", Expect::kFails,
     [](const SoundFolder &f) {
         const auto whole = f.Encoded("whole.ogg", Codec::kVorbis, Tone{});
         return whole.empty() ? kNotMade : P(f.Write("headers.ogg", OggHeaderPages(ReadAll(whole))));
     }},
    {"RandomBytesNamedWav", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("noise.wav", RandomBytes(65536))); }},
    {"RandomBytesNamedMp3", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("noise.mp3", RandomBytes(65536))); }},
    {"RandomBytesNamedOgg", Expect::kFails,
     [](const SoundFolder &f) { return P(f.Write("noise.ogg", RandomBytes(65536))); }},
    // The content decides, not the name.
    {"WavNamedMp3", Expect::kPlays,
     [](const SoundFolder &f) { return P(f.Wav("tone.mp3", WavEncoding::kS16, Tone{})); }, 0.3},
    {"OggNamedWav", Expect::kPlays,
     [](const SoundFolder &f) {
         const auto ogg = f.Encoded("tone.ogg", Codec::kVorbis, Tone{});
         return ogg.empty() ? kNotMade : P(f.Write("tone.wav", ReadAll(ogg)));
     }},
    {"Fifo", Expect::kFails, [](const SoundFolder &f) { return Fifo(f, "fifo.wav"); }},
    {"SymlinkToFifo", Expect::kFails,
     [](const SoundFolder &f) {
         const Path fifo = Fifo(f, "fifo.wav");
         return !fifo.made ? fifo : Symlink(f, fifo.text, "to-fifo.wav");
     }},
    {"SymlinkToWav", Expect::kPlays,
     [](const SoundFolder &f) { return Symlink(f, f.Wav("t.wav", WavEncoding::kS16, Tone{}), "link.wav"); }, 0.3},
    {"DanglingSymlink", Expect::kFails,
     [](const SoundFolder &f) { return Symlink(f, f.path() / "gone.wav", "dangling.wav"); }},
    {"SymlinkLoop", Expect::kFails, [](const SoundFolder &f) { return Symlink(f, "loop.wav", "loop.wav"); }},
    {"DevZero", Expect::kFails, [](const SoundFolder &) { return Path{L"/dev/zero"}; }},
    {"NoReadPermission", Expect::kPlaysIfReadable,
     [](const SoundFolder &f) {
         const auto file = f.Wav("locked.wav", WavEncoding::kS16, Tone{});
         // Done after writing, since mode 0 would also keep an ordinary user from filling the
         // file.
         std::filesystem::permissions(file, std::filesystem::perms::none);
         return P(file);
     },
     0.3},
    {"TrailingSlash", Expect::kFails,
     [](const SoundFolder &f) { return Path{f.Wav("t.wav", WavEncoding::kS16, Tone{}).wstring() + L"/"}; }},
    {"NonAsciiName", Expect::kPlays,
     [](const SoundFolder &f) {
         f.Wav("t\xc3\xb6ne \xe9\x9f\xb3.wav", WavEncoding::kS16, Tone{});  // the name's bytes, as UTF-8
         // Spelled as wide characters instead of converted from the path: U+00F6 and U+97F3 must
         // be turned back into the bytes C3 B6 and E9 9F B3 for the file to be found.
         return Path{f.path().wstring() + L"/t\u00f6ne \u97f3.wav"};
     },
     0.3},
    {"RelativePath", Expect::kPlays,
     [](const SoundFolder &f) { return P(std::filesystem::relative(f.Wav("t.wav", WavEncoding::kS16, Tone{}))); },
     0.3},
    {"Latin1Name", Expect::kPlays,
     [](const SoundFolder &f) {
         f.Wav("caf\xe9.wav", WavEncoding::kS16, Tone{});  // one Latin-1 byte: the name is not UTF-8
         // The stray byte travels as 0xDC00 plus its value, so E9 becomes U+DCE9.
         return Path{f.path().wstring() + L"/caf\xdce9.wav"};
     },
     0.3},
    // Only bytes 0x80 to 0xFF have escapes: U+DC74 must not name "t.wav".
    {"EscapedAsciiByte", Expect::kFails,
     [](const SoundFolder &f) {
         // The real "t.wav" must exist: 0x74 is 't', so a decoder that accepted the escape would
         // find this file and play it, and the case would show it.
         f.Wav("t.wav", WavEncoding::kS16, Tone{});
         return Path{f.path().wstring() + L"/\xdc74.wav"};
     }},
    {"JustUnderPathMax", Expect::kPlays, [](const SoundFolder &f) { return Nested(f, PATH_MAX - 1); }, 0.3},
    {"LongerThanPathMax", Expect::kFails, [](const SoundFolder &f) { return Nested(f, PATH_MAX + 200); }},
    {"NameLongerThanNameMax", Expect::kFails,
     [](const SoundFolder &f) { return P(f.path() / (std::string(NAME_MAX + 1, 'n') + ".wav")); }},
    {"LoneSurrogate", Expect::kFails,
     [](const SoundFolder &f) { return Path{(f.path() / "a").wstring() + wchar_t(0xDC00) + L".wav"}; }},
    {"BeyondUnicode", Expect::kFails,
     [](const SoundFolder &f) { return Path{(f.path() / "a").wstring() + wchar_t(0x110000) + L".wav"}; }},
    {"EmptyPath", Expect::kFails, [](const SoundFolder &) { return Path{L""}; }},
    {"NullPath", Expect::kFails, [](const SoundFolder &) { return Path{L"", true}; }},
    {"TruncatedWhilePlaying", Expect::kPlays, [](const SoundFolder &f) { return P(BigWav(f, "shrinks.wav")); }, 0,
     [](const std::filesystem::path &file) { std::filesystem::resize_file(file, 0); }},
    {"OverwrittenWhilePlaying", Expect::kPlays, [](const SoundFolder &f) { return P(BigWav(f, "changes.wav")); },
     0,
     [](const std::filesystem::path &file) {
         // Opening for both reading and writing keeps the existing contents and the same file,
         // where output alone would truncate it first.
         std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
         const auto noise = RandomBytes(1 << 20);
         // Two writes of 1 MiB make 2,097,152 bytes, more than the 1,920,000 bytes of samples, so
         // the header and the whole sound are replaced.
         for (int i = 0; i < 2; ++i) out.write(reinterpret_cast<const char *>(noise.data()), 1 << 20);
     }},
};

}  // namespace

// GoogleTest finds this by argument lookup and shows the case's name in place of the struct's raw
// bytes.
void PrintTo(const BadInput &input, std::ostream *out) { *out << input.name; }

// The span refers to the static table without copying it, so it stays valid while tests run.
std::span<const BadInput> BadInputs() { return kBadInputs; }

}  // namespace e2e
