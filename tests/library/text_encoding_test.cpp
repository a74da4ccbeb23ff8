// Windows-1251 and UTF-16 text made UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/text_encoding.hpp"
#include "support/transcode.hpp"

namespace {

// Fills a buffer of capacity plus 8 bytes with '#', converts into the first capacity bytes, then
// checks that the 8 guard bytes are unchanged. For example, "abcdef" at capacity 4 must come back
// as "abc", with the terminator in the fourth byte.
std::string cp1251(const std::string& src, int capacity = 256)
{
    std::vector<char> dst(size_t(capacity) + 8, '#');
    cp1251_to_utf8(dst.data(), capacity, src.c_str(), int(src.size()));
    // Nothing past the capacity may be touched.
    for (size_t i = size_t(capacity); i < dst.size(); ++i)
        EXPECT_EQ(dst[i], '#') << "written past capacity at " << i;
    // Builds the string up to the first NUL, so the result depends on the converter writing a
    // terminator within capacity.
    return std::string(dst.data());
}

// Holds one UTF-16 conversion: its status code, the UTF-8 bytes it reported writing, and how many
// source bytes it reported taking.
struct utf16_result {
    int status;
    std::string out;
    // Counts bytes, not code units, so three units read in full give 6.
    int consumed;
};

// Packs each unit low byte first (little-endian) and, when extra_byte is set, appends 0x41 to make
// the length odd. Both written and consumed go in as limits (capacity and source length) and come
// back as counts.
utf16_result utf16(const std::vector<uint16_t>& units, int capacity = 64, int extra_byte = 0)
{
    std::vector<uint8_t> src;
    for (uint16_t u : units) {
        src.push_back(uint8_t(u));
        src.push_back(uint8_t(u >> 8));
    }
    if (extra_byte)
        src.push_back(0x41);
    std::vector<uint8_t> dst(size_t(capacity) + 8, 0xEE);
    // Because written is sent in as capacity and read back as a count, the guard check below
    // starts at the reported count, so any byte written beyond it also fails.
    int written = capacity;
    int consumed = int(src.size());
    const int status = utf16_to_utf8(dst.data(), &written, src.data(), &consumed);
    for (size_t i = size_t(written); i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0xEE) << "byte beyond the reported output changed at " << i;
    return {status, std::string(reinterpret_cast<char*>(dst.data()), size_t(written)), consumed};
}

}  // namespace

// Checks every byte from 0x80 to 0xFF in each code page against the transcode reference. An 8-byte
// buffer holds the longest result, three bytes, plus the terminator.
TEST(CodePages, EveryHighByteMatchesThePublishedTable)
{
    const struct {
        code_page page;
        const char* name;
    } pages[] = {{code_page::windows_1251, "CP1251"}, {code_page::windows_1252, "CP1252"}};
    for (const auto& p : pages) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string byte(1, char(b));
            char got[8];
            code_page_to_utf8(p.page, got, sizeof got, byte.c_str(), 1);
            const std::string want = transcode(byte, p.name, "UTF-8");
            // Bytes the code page leaves unassigned vanish.
            EXPECT_EQ(got, want == "<invalid>" ? "" : want) << p.name << " byte " << std::hex << b;
        }
    }
    // The same unassigned byte through the Windows-1251 wrapper, which also checks that nothing is
    // written past the buffer.
    EXPECT_EQ(cp1251(std::string(1, char(0x98))), "");
}

// Text without a byte order mark that is not UTF-8 is read in the code page
// that makes it the more plausible text; a tie is Windows-1251.
TEST(CodePages, TheLikelierOneIsChosenByWhatTheLettersStandBeside)
{
    const struct {
        const char* name;
        std::string utf8;
        code_page stored;
    } rows[] = {
        {"Cyrillic words", "Кино - Группа крови", code_page::windows_1251},
        {"upper-case Cyrillic", "ГЁТЕ", code_page::windows_1251},
        {"accents inside Latin words", "Motörhead, Café del Mar, Björk", code_page::windows_1252},
        {"one accent at a word's start", "Ça ira", code_page::windows_1252},
        {"ASCII Latin and Cyrillic words", "DJ Грув - Кино", code_page::windows_1251},
        {"a lone letter", "Zen н", code_page::windows_1251},
        {"nothing beyond ASCII", "Track 01", code_page::windows_1251},
    };
    for (const auto& r : rows) {
        // Each sample is stored in the code page it should be detected as, then wrapped in a TITLE
        // line so that likelier_code_page sees it as sheet text.
        const std::string bytes = transcode(r.utf8, "UTF-8", r.stored == code_page::windows_1251 ? "CP1251" : "CP1252");
        EXPECT_EQ(likelier_code_page({"TITLE \"" + bytes + "\""}), r.stored) << r.name;
    }
}

TEST(Cp1251, EdgeCases)
{
    struct row {
        const char* name;
        std::string src;
        int capacity;
        std::string want;
    };
    // A character is written only if it and the terminator both fit. "a\xC0" at capacity 3 has 2
    // bytes left after 'a', too few for 2 bytes plus a NUL, so only "a" remains. At capacity 4 it
    // fits, and "\x88" needs 4 bytes, so capacity 3 gives nothing.
    const row rows[] = {
        {"capital A", "\xC0", 16, "\xD0\x90"},
        {"unassigned byte dropped", "a\x98" "b", 16, "ab"},
        {"ascii unchanged", "Hello, World 123!~", 64, "Hello, World 123!~"},
        {"Cyrillic word", "\xCF\xF0\xE8\xE2\xE5\xF2", 64, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"three-byte characters", "\x96\x88\xB9", 64, "\xE2\x80\x93\xE2\x82\xAC\xE2\x84\x96"},
        {"stops at NUL", std::string("ab\0cd", 5), 64, "ab"},
        // Capacity counts the terminator; a character that does not fit whole
        // is not begun.
        {"capacity 1 gives empty", "abc", 1, ""},
        {"ascii cut at capacity", "abcdef", 4, "abc"},
        {"two-byte char not split", "a\xC0", 3, "a"},
        {"two-byte char fits exactly", "a\xC0", 4, "a\xD0\x90"},
        {"three-byte char not split", "\x88", 3, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(cp1251(r.src, r.capacity), r.want) << r.name;
}

// The length argument limits the input even though the string runs on. A length of 0 still
// produces an empty, terminated result.
TEST(Cp1251, MaximumSourceLengthBoundsTheInput)
{
    char dst[16];
    cp1251_to_utf8(dst, sizeof dst, "abcdef", 3);
    EXPECT_STREQ(dst, "abc");
    cp1251_to_utf8(dst, sizeof dst, "abcdef", 0);
    EXPECT_STREQ(dst, "");
}

TEST(Utf16, EdgeCases)
{
    struct row {
        const char* name;
        std::vector<uint16_t> units;
        int capacity;
        int status;
        std::string out;
        int consumed;
    };
    // A character is begun only while at least 6 bytes of room remain. At capacity 10, 'a' through
    // 'e' are written with 10 down to 6 bytes left, and then 5 bytes stop the run. A high
    // surrogate followed by anything but a low surrogate gives status -2, with consumed ending
    // before it. A high surrogate as the last unit is left unconsumed with status 0.
    const row rows[] = {
        {"abc", {'a', 'b', 'c'}, 64, 0, "abc", 6},
        {"two- and three-byte", {0x0410, 0x20AC}, 64, 0, "\xD0\x90\xE2\x82\xAC", 4},
        {"surrogate pair U+1F600", {0xD83D, 0xDE00}, 64, 0, "\xF0\x9F\x98\x80", 4},
        {"high surrogate then letter", {'x', 0xD83D, 'a'}, 64, -2, "x", 2},
        {"high surrogate as last unit", {'x', 0xD83D}, 64, 0, "x", 2},
        {"lone low surrogate passes", {0xDC00}, 64, 0, "\xED\xB0\x80", 2},
        {"capacity 10 stops at 5", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 10, 0, "abcde", 10},
        {"capacity 5 writes nothing", {'a'}, 5, 0, "", 0},
        {"capacity 6 writes one", {'a', 'b'}, 6, 0, "a", 2},
        {"empty source", {}, 64, 0, "", 0},
        // A four-byte character is begun with 6 bytes of room left.
        {"four-byte char fits", {'a', 0xD83D, 0xDE00, 'b'}, 7, 0, "a\xF0\x9F\x98\x80", 6},
        {"four-byte char at the edge", {0xD83D, 0xDE00, 'z'}, 6, 0, "\xF0\x9F\x98\x80", 4},
    };
    for (const row& r : rows) {
        const utf16_result got = utf16(r.units, r.capacity);
        EXPECT_EQ(got.status, r.status) << r.name;
        EXPECT_EQ(got.out, r.out) << r.name;
        EXPECT_EQ(got.consumed, r.consumed) << r.name;
    }
}

// The odd trailing 0x41 is neither decoded nor counted: consumed is 4 of the 5 bytes.
TEST(Utf16, OddLengthIgnoresTheLastByte)
{
    const utf16_result got = utf16({'o', 'k'}, 64, 1);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "ok");
    EXPECT_EQ(got.consumed, 4);
}

// utf8_valid_prefix returns the length of the well-formed prefix and reports, through the flag,
// whether the data ended inside a character that was well-formed up to that point.
TEST(Utf8Valid, BoundariesOfWellFormedness)
{
    struct row {
        const char* name;
        std::string src;
        size_t prefix;
        bool cut_short;
    };
    const row rows[] = {
        {"empty", "", 0, false},
        {"ascii", "abc", 3, false},
        {"U+0080", "\xC2\x80", 2, false},
        {"U+07FF", "\xDF\xBF", 2, false},
        {"overlong C0", "\xC0\x80", 0, false},
        {"overlong C1", "\xC1\xBF", 0, false},
        {"U+0800", "\xE0\xA0\x80", 3, false},
        {"overlong E0", "\xE0\x9F\xBF", 0, false},
        {"U+D7FF", "\xED\x9F\xBF", 3, false},
        {"surrogate U+D800", "\xED\xA0\x80", 0, false},
        {"surrogate U+DFFF", "\xED\xBF\xBF", 0, false},
        {"U+E000", "\xEE\x80\x80", 3, false},
        {"U+FFFF", "\xEF\xBF\xBF", 3, false},
        {"U+10000", "\xF0\x90\x80\x80", 4, false},
        {"overlong F0", "\xF0\x8F\xBF\xBF", 0, false},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, false},
        {"U+110000", "\xF4\x90\x80\x80", 0, false},
        {"lead F5", "\xF5\x80\x80\x80", 0, false},
        {"lead FF", "\xFF", 0, false},
        {"lone continuation", "\x80", 0, false},
        {"stops at the bad byte", "a\xC3\xA9\xE2\x28\xA1", 3, false},
        {"third byte not a continuation", "\xE2\x82\x41", 0, false},
        // The end of the data inside a character that is well-formed so far.
        {"two-byte cut", "a\xC3", 1, true},
        {"three-byte cut", "\xC3\xA9\xE2\x82", 2, true},
        {"four-byte cut", "a\xF0\x9F\x98", 1, true},
        {"cut surrogate is not well-formed", "a\xED\xA0", 1, false},
        {"cut beyond U+10FFFF is not well-formed", "a\xF4\x90", 1, false},
    };
    for (const row& r : rows) {
        // Starts the flag at the opposite of the expected value, so each row proves that the call
        // writes it.
        bool cut_short = !r.cut_short;
        EXPECT_EQ(utf8_valid_prefix(r.src.data(), r.src.size(), &cut_short), r.prefix) << r.name;
        EXPECT_EQ(cut_short, r.cut_short) << r.name;
    }
}

// Against glibc's UTF-8 decoder: every one- and two-byte sequence, and every
// lead byte with every second byte followed by well-formed continuation bytes
// (the second byte is where overlong, surrogate and range rules bite).
TEST(Utf8Valid, AgreesWithIconv)
{
    // Whole-string validity is compared with whether iconv to UTF-32LE succeeds. The lambda
    // returns whether the two agree, so the loops can stop at the first disagreement instead of
    // reporting thousands.
    auto check = [](const std::string& src) {
        const bool ours = utf8_valid_prefix(src.data(), src.size()) == src.size();
        const bool theirs = transcode(src, "UTF-8", "UTF-32LE") != "<invalid>";
        EXPECT_EQ(ours, theirs) << testing::PrintToString(src);
        return ours == theirs;
    };
    for (int a = 0; a < 256; ++a) {
        if (!check(std::string(1, char(a))))
            return;
        for (int b = 0; b < 256; ++b) {
            const std::string pair = {char(a), char(b)};
            if (!check(pair))
                return;
            // Leads of 0xE0 and above are also tried with one and two 0x80 bytes, the smallest
            // continuation byte, after the pair. This completes three-byte forms and tests the cut
            // four-byte ones.
            if (a >= 0xE0 && !(check(pair + "\x80") && check(pair + "\x80\x80")))
                return;
        }
    }
}
