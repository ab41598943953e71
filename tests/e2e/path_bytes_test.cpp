// The bytes a wide path names on the file system.
#include <gtest/gtest.h>

#include <string>

#include "gst_convert.h"

namespace {

// The bytes are compared only for an accepted path; refused cases leave them empty.
struct PathCase {
    const char *name;
    std::wstring path;
    bool accepted;
    std::string bytes;
};

void PrintTo(const PathCase &c, std::ostream *out) { *out << c.name; }

// A wide character from 0xDC80 to 0xDCFF stands for the single raw byte in its low eight bits, so
// 0xDCE9 gives 0xE9. This lets names that are not UTF-8 be opened. Other surrogates and values
// above 0x10FFFF are refused. The cases sit on both sides of each border.
const PathCase kCases[] = {
    {"Ascii", L"/a/b.wav", true, "/a/b.wav"},
    {"TwoThreeAndFourByteCharacters", L"\u00e9\u97f3\U0001F50A", true, "\xc3\xa9\xe9\x9f\xb3\xf0\x9f\x94\x8a"},
    {"FirstEscape", L"a\xdc80", true, "a\x80"},
    {"LastEscape", L"a\xdcff", true, "a\xff"},
    {"Latin1Name", L"caf\xdce9.wav", true, "caf\xe9.wav"},
    // Escaped bytes are taken as they are, even where they spell UTF-8.
    {"EscapesSpellingUtf8", L"\xdcc3\xdca9", true, "\xc3\xa9"},
    {"BelowTheEscapes", L"a\xdc7f", false, ""},
    {"AboveTheEscapes", L"a\xdd00", false, ""},
    {"HighSurrogate", L"a\xd800", false, ""},
    {"LastSurrogate", L"a\xdfff", false, ""},
    {"BeyondUnicode", std::wstring(L"a") + wchar_t(0x110000), false, ""},
    {"Empty", L"", false, ""},
};

class PathBytesTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathBytesTest, CodePointsBecomeTheNamesBytes) {
    const PathCase &c = GetParam();
    // The initial text proves two things: a refusal leaves the caller's string alone, and an
    // accepted path replaces the contents rather than being appended.
    std::string bytes = "untouched";
    ASSERT_EQ(media::gst::PathToUtf8(c.path.c_str(), bytes), c.accepted);
    EXPECT_EQ(bytes, c.accepted ? c.bytes : "untouched");
}

INSTANTIATE_TEST_SUITE_P(Paths, PathBytesTest, ::testing::ValuesIn(kCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(PathBytes, NullIsRefused) {
    std::string bytes;
    EXPECT_FALSE(media::gst::PathToUtf8(nullptr, bytes));
}

}  // namespace
