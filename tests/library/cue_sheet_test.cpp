// Cue sheets: lines, times, parsing, track starts and encodings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library/cue_reader.hpp"
#include "library/cue_sheet.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/transcode.hpp"

namespace {

// Byte order marks put in front of a sheet's bytes to name its encoding, so parse_cue_sheet reads
// these sheets without guessing the encoding.
const std::string utf8_bom = "\xEF\xBB\xBF";
const std::string utf16le_bom = "\xFF\xFE";
const std::string utf16be_bom = "\xFE\xFF";

// cue_clear is not relied on to empty the album fields. Because a later parse keeps album fields
// its sheet lacks, skipping these clears would let one table row's performer, title or date show
// up in the next.
void reset_sheet()
{
    cue_clear();
    cue_sheet.performer.clear();
    cue_sheet.title.clear();
    cue_sheet.date.clear();
}

// Album fields, per-track names and "mm:ss" texts, and track starts in milliseconds.
struct expected_sheet {
    std::string performer, title, date;
    std::vector<std::string> names, times;
    std::vector<int32_t> starts;
};

void expect_sheet(const expected_sheet& want, const std::string& label)
{
    EXPECT_EQ(cue_sheet.performer, want.performer) << label;
    EXPECT_EQ(cue_sheet.title, want.title) << label;
    EXPECT_EQ(cue_sheet.date, want.date) << label;
    EXPECT_EQ(cue_sheet.track_names, want.names) << label;
    EXPECT_EQ(cue_sheet.track_times, want.times) << label;
    // Starts are kept in cue frames; the table names them in milliseconds.
    std::vector<int32_t> ms;
    // Integer division truncates: 03:21:40 is 201 × 75 + 40 = 15115 frames, and 15115 × 1000 / 75
    // = 201533.33 is kept as 201533.
    for (int64_t frames : cue_sheet.cue_track_starts)
        ms.push_back(int32_t(frames * 1000 / 75));
    EXPECT_EQ(ms, want.starts) << label;
}

// Every call writes to the same sheet.cue, replacing the previous sheet.
void parse_file(const temp_dir& dir, const std::string& bytes)
{
    const std::string path = dir / "sheet.cue";
    write_file(path, bytes);
    parse_cue_sheet(path.c_str());
}

// Has no byte order mark. Track 2 has both INDEX 00 and INDEX 01, so only INDEX 01 may set its
// start. Tracks 2 and 3 name performers that differ from the album's.
const std::string album_sheet =
    "REM GENRE Rock\n"
    "REM DATE 1999\n"
    "PERFORMER \"Album Artist\"\n"
    "TITLE \"The Album\"\n"
    "FILE \"elsewhere.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"One\"\n"
    "    PERFORMER \"Album Artist\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    PERFORMER \"Guest\"\n"
    "    TITLE \"Two\"\n"
    "    INDEX 00 03:20:00\n"
    "    INDEX 01 03:21:40\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Three\"\n"
    "    PERFORMER \"Other One\"\n"
    "    INDEX 01 07:00:74\n";

// A track performer is put before the title only when it differs from the album's ("Guest - Two").
// Times are whole minutes and seconds. 07:00:74 is 31574 frames, which truncates to 420986 ms.
const expected_sheet album_expected = {
    "Album Artist", "The Album", "1999",
    {"One", "Guest - Two", "Other One - Three"},
    {"00:00", "03:21", "07:00"},
    {0, 201533, 420986},
};

}  // namespace

// As the table shows, leading spaces are skipped and only spaces separate words, so a tab stays
// part of a word. There are at most two arguments, the second holding the rest of the line
// ("Little Words"). A keyword standing alone becomes its own argument. An all-blank line gives one
// empty argument, while an empty line gives none.
TEST(CueSplit, LinesAsTable)
{
    struct row {
        std::string line;
        std::string keyword;
        std::vector<std::string> args;
    };
    const row rows[] = {
        {"", "", {}},
        {"PERFORMER \"Name\"", "PERFORMER", {"Name", "\""}},
        {"PERFORMER \"Two Words\"", "PERFORMER", {"Two Words", "\""}},
        {"TITLE Word", "TITLE", {"Word"}},
        {"TITLE Two Words", "TITLE", {"Two", "Words"}},
        {"TITLE Three Little Words", "TITLE", {"Three", "Little Words"}},
        {"    INDEX 01 03:21:40", "INDEX", {"01", "03:21:40"}},
        {"REM DATE 1999", "REM", {"DATE", "1999"}},
        {"REM COMMENT \"quoted text\"", "REM", {"COMMENT", "quoted text"}},
        {"REM COMMENT \"unclosed", "REM", {"COMMENT"}},
        {"FILE \"a b.wav\" WAVE", "FILE", {"a b.wav", "\"", "WAVE"}},
        {"TITLE \"unclosed", "TITLE", {"unclosed"}},
        {"TITLE", "TITLE", {"TITLE"}},
        {"  TITLE   ", "TITLE", {"TITLE"}},
        {"TITLE    spaced", "TITLE", {"spaced"}},
        // Tabs are not blanks.
        {"\tTITLE x", "\tTITLE", {"x"}},
        {"TITLE a\tb", "TITLE", {"a\tb"}},
        {"   ", "", {""}},
    };
    for (const row& r : rows) {
        const cue_line_t got = split_cue_line(r.line);
        EXPECT_EQ(got.keyword, r.keyword) << "[" << r.line << "]";
        EXPECT_EQ(got.args, r.args) << "[" << r.line << "]";
    }
}

// Text is read as mm:ss:ff, giving (mm × 60 + ss) × 75 + ff. "01:30" is read as minutes and
// seconds, and "05" as minutes alone. A field stops at the first non-digit ("7x" gives 7), the
// frame field keeps two digits ("123" gives 12), and a trailing CR is ignored.
TEST(CueTime, ToCueFrames)
{
    struct row {
        const char* text;
        int64_t frames;
    };
    const row rows[] = {
        {"03:21:40", 201 * 75 + 40}, {"00:00:00", 0},     {"1:2:3", 62 * 75 + 3},  {"10:00:74", 600 * 75 + 74},
        {"00:00:01", 1},             {"01:30", 90 * 75},  {"05", 300 * 75},        {"abc", 0},
        {"00:00:7x", 7},             {"00:00:123", 12},   {"00:01:00\r", 75},      {"", 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(cue_time_to_frames(r.text), r.frames) << r.text;
}

// Each row is stored with a UTF-8 mark. The first TITLE and PERFORMER seen are the album's; each
// later TITLE names the track that the next INDEX 01 opens. In the "keyword alone" row, "TITLE
// Album Name" gives "Album", the bare TITLE becomes a track named "TITLE" at 1000 ms, and "Two
// Words" gives "Two". INDEX 00, and INDEX 01 without a time, open no track.
TEST(CueParse, SheetsAsTable)
{
    struct row {
        const char* name;
        std::string text;
        expected_sheet want;
    };
    const row rows[] = {
        {"album and track fields", album_sheet, album_expected},
        {"only track titles",
         "PERFORMER \"Band\"\nTRACK 01 AUDIO\nTITLE \"First\"\nINDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\nTITLE \"Second\"\nINDEX 01 02:00:00\n",
         {"Band", "First", "", {"", "Second"}, {"00:00", "02:00"}, {0, 120000}}},
        {"first track has its own performer",
         "TITLE \"First\"\nPERFORMER \"Solo\"\nINDEX 01 00:00:00\n",
         {"Solo", "First", "", {""}, {"00:00"}, {0}}},
        {"keyword alone and unquoted words",
         "PERFORMER P\nTITLE Album Name\nTITLE\nINDEX 01 00:01:00\nTITLE Two Words\nINDEX 01 00:02:00\n",
         {"P", "Album", "", {"TITLE", "Two"}, {"00:01", "00:02"}, {1000, 2000}}},
        {"index 00 and index without time",
         "INDEX 00 00:00:00\nINDEX 01\nTITLE A\nTITLE B\nINDEX 01 01:00:00\n",
         {"", "A", "", {"B"}, {"01:00"}, {60000}}},
        {"lower case and tabbed keywords are ignored",
         "performer \"x\"\n\tTITLE \"y\"\nTITLE \"z\"\nindex 01 00:00:00\nINDEX 01 00:00:00\n",
         {"", "z", "", {""}, {"00:00"}, {0}}},
        {"CR LF lines", "PERFORMER \"A\"\r\nTITLE \"B\"\r\nTITLE \"T\"\r\nINDEX 01 00:05:00\r\n",
         {"A", "B", "", {"T"}, {"00:05"}, {5000}}},
        {"no trailing line feed", "TITLE \"B\"\nTITLE \"T\"\nINDEX 01 00:05:00",
         {"", "B", "", {"T"}, {"00:05"}, {5000}}},
    };
    temp_dir dir;
    for (const row& r : rows) {
        reset_sheet();
        parse_file(dir, utf8_bom + r.text);
        expect_sheet(r.want, r.name);
    }
}

// A sheet that cannot be read empties the tracks and lines, but album fields already set stay
// ("kept").
TEST(CueParse, UnreadableFileGivesEmptySheet)
{
    reset_sheet();
    cue_sheet.performer = "kept";
    cue_sheet.track_names = {"old"};
    cue_sheet.track_times = {"00:00"};
    cue_sheet.cue_track_starts = {0};
    parse_cue_sheet("/nonexistent/dir/sheet.cue");
    expect_sheet({"kept", "", "", {}, {}, {}}, "missing file");
    EXPECT_TRUE(cue_sheet.lines.empty());
}

// The second sheet replaces the album title and the tracks. It names no performer and no date, so
// "Album Artist" and "1999" carry over from the first.
TEST(CueParse, SecondSheetReplacesTracksAndKeepsMissingAlbumFields)
{
    temp_dir dir;
    reset_sheet();
    parse_file(dir, album_sheet);
    parse_file(dir, "TITLE \"Other Album\"\nTITLE \"Solo\"\nINDEX 01 00:10:00\n");
    expect_sheet({"Album Artist", "Other Album", "1999", {"Solo"}, {"00:10"}, {10000}}, "second sheet");
}

// All four encodings of the same text must give the same nine lines, with the CR of each CR LF
// removed. 04:46:21 is 286 × 75 + 21 = 21471 frames, which is 286280 ms.
TEST(CueParse, EncodingsGiveTheSameLines)
{
    const std::string text =
        "REM DATE 1987\r\nPERFORMER \"Кино\"\r\nTITLE \"Группа крови\"\r\n"
        "TRACK 01 AUDIO\r\n  TITLE \"Группа крови\"\r\n  INDEX 01 00:00:00\r\n"
        "TRACK 02 AUDIO\r\n  TITLE \"Закрой за мной дверь, я ухожу\"\r\n  INDEX 01 04:46:21\r\n";
    const expected_sheet want = {"Кино", "Группа крови", "1987",
                                 {"Группа крови", "Закрой за мной дверь, я ухожу"},
                                 {"00:00", "04:46"}, {0, 286280}};
    temp_dir dir;
    reset_sheet();
    parse_file(dir, utf8_bom + text);
    expect_sheet(want, "UTF-8 with BOM");
    const std::vector<std::string> utf8_lines = cue_sheet.lines;
    ASSERT_EQ(utf8_lines.size(), 9u);
    EXPECT_EQ(utf8_lines[1], "PERFORMER \"Кино\"");

    const struct {
        const char* name;
        std::string bytes;
    } variants[] = {
        {"Windows-1251", transcode(text, "UTF-8", "CP1251")},
        {"UTF-16 LE", utf16le_bom + transcode(text, "UTF-8", "UTF-16LE")},
        {"UTF-16 BE", utf16be_bom + transcode(text, "UTF-8", "UTF-16BE")},
    };
    for (const auto& v : variants) {
        reset_sheet();
        parse_file(dir, v.bytes);
        EXPECT_EQ(cue_sheet.lines, utf8_lines) << v.name;
        expect_sheet(want, v.name);
    }
}

// The emoji is a surrogate pair in UTF-16 and must come out as one UTF-8 character. The final
// INDEX line has no line feed and still adds the track at 3000 ms.
TEST(CueParse, Utf16SurrogatesAndLastLineWithoutLineFeed)
{
    temp_dir dir;
    reset_sheet();
    parse_file(dir, utf16le_bom + transcode("TITLE \"A\"\nTITLE \"😀 x\"\nINDEX 01 00:03:00", "UTF-8", "UTF-16LE"));
    expect_sheet({"", "A", "", {"😀 x"}, {"00:03"}, {3000}}, "utf-16 astral");
}

namespace {

// A sheet of the usual shape as UTF-8 text.
std::string make_sheet(const std::string& performer, const std::string& title, const std::vector<std::string>& names,
                       const std::string& per_track = "")
{
    // The same two-digit number serves as the TRACK number and as the INDEX minutes, so track n
    // starts at n:00. per_track text goes between each TITLE and its INDEX.
    std::string s = "REM GENRE Pop\nPERFORMER \"" + performer + "\"\nTITLE \"" + title + "\"\nFILE \"a.flac\" WAVE\n";
    for (size_t i = 0; i < names.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        s += "  TRACK " + std::string(number) + " AUDIO\n    TITLE \"" + names[i] + "\"\n" + per_track +
             "    INDEX 01 " + number + ":00:00\n";
    }
    return s;
}

// Splits at '\n' and drops the separators, without adding an empty last line for a trailing line
// feed: "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Without a byte order mark the encoding is found from the whole text: UTF-8
// when all of it is well-formed UTF-8 with something beyond ASCII, else
// Windows-1251. Each sheet is written in the encoding named (converted by
// iconv) and must read back as its UTF-8 text.
TEST(CueParse, EncodingWithoutAMarkIsFoundFromTheWholeText)
{
    // Long sheets (about 77 kB) whose only non-ASCII text is the last title.
    auto long_names = [](const std::string& last) {
        std::vector<std::string> names;
        for (int i = 1; i < 99; ++i)
            names.push_back("Track " + std::to_string(i));
        names.push_back(last);
        return names;
    };
    auto long_sheet = [&](const std::string& last) {
        return make_sheet("Various", "Long Night", long_names(last),
                          "    REM COMMENT \"" + std::string(700, 'c') + "\"\n");
    };

    struct row {
        const char* name;
        std::string text;    // UTF-8
        const char* stored;  // encoding of the file
        std::string performer, title;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {"UTF-8 Latin", make_sheet("Éléonore Lévêque", "Chansons d'été", {"À la claire fontaine", "Ça ira"}),
         "UTF-8", "Éléonore Lévêque", "Chansons d'été", {"À la claire fontaine", "Ça ira"}},
        {"UTF-8 Cyrillic", make_sheet("Кино", "Группа крови", {"Группа крови", "Закрой за мной дверь"}),
         "UTF-8", "Кино", "Группа крови", {"Группа крови", "Закрой за мной дверь"}},
        {"UTF-8 CJK", make_sheet("坂本龍一", "戦場のメリークリスマス", {"東京", "夜 🎹"}),
         "UTF-8", "坂本龍一", "戦場のメリークリスマス", {"東京", "夜 🎹"}},
        {"UTF-8, long, non-ASCII last", long_sheet("Finale — Éléonore"), "UTF-8",
         "Various", "Long Night", long_names("Finale — Éléonore")},
        {"Windows-1251, long, non-ASCII last", long_sheet("Финал"), "CP1251",
         "Various", "Long Night", long_names("Финал")},
        // Windows-1251 bytes that begin like UTF-8: C3 A8 is well-formed
        // ("è"), the D2 after it has no continuation byte.
        {"Windows-1251 ГЁТЕ", make_sheet("ГЁТЕ", "Faust", {"Eins"}), "CP1251", "ГЁТЕ", "Faust", {"Eins"}},
        // Lead byte plus continuation bytes that only the well-formedness
        // rules reject: C0 BB is an overlong ';', ED A0 97 a surrogate,
        // F4 90 80 80 lies past U+10FFFF.
        {"Windows-1251 overlong look-alike", make_sheet("Band", "Side А»", {"One"}), "CP1251",
         "Band", "Side А»", {"One"}},
        {"Windows-1251 surrogate look-alike", make_sheet("Band", "Zen н\u00A0—", {"One"}), "CP1251",
         "Band", "Zen н\u00A0—", {"One"}},
        // Without a mark a sheet is Windows-1251 or Windows-1252, whichever
        // reads more plausibly: accented letters inside Latin words are
        // Western text, which Windows-1251 would show as Cyrillic.
        {"Windows-1252 Western", make_sheet("Motörhead", "Café del Mar", {"Sigur Rós – Hoppípolla", "Ça ira"}),
         "CP1252", "Motörhead", "Café del Mar", {"Sigur Rós – Hoppípolla", "Ça ira"}},
        {"Windows-1252, long, non-ASCII last", long_sheet("Finale — Éléonore"), "CP1252", "Various", "Long Night",
         long_names("Finale — Éléonore")},
        {"Windows-1251 beyond U+10FFFF look-alike", make_sheet("Band", "фђЂЂ", {"One"}), "CP1251",
         "Band", "фђЂЂ", {"One"}},
        // A lead byte that the end of the file cuts short.
        {"Windows-1251 lead byte at the end", "TITLE \"Album\"\nTITLE \"Intro\"\nINDEX 01 00:00:00\nPERFORMER Д",
         "CP1251", "Д", "Album", {"Intro"}},
        // EF BB without BF is no UTF-8 mark: "п»" as the first Windows-1251
        // text keeps its third byte and its encoding.
        {"Windows-1251 starting п»", "п»\nPERFORMER \"Б\"\nTITLE \"Album\"\nTITLE \"Intro\"\nINDEX 01 00:00:00\n",
         "CP1251", "Б", "Album", {"Intro"}},
    };
    temp_dir dir;
    for (const row& r : rows) {
        const std::string bytes = transcode(r.text, "UTF-8", r.stored);
        // This check treats "<invalid>" as transcode's failure result, so a row whose text the
        // target encoding cannot hold fails here instead of at the comparisons.
        ASSERT_NE(bytes, "<invalid>") << r.name;
        reset_sheet();
        parse_file(dir, bytes);
        EXPECT_EQ(cue_sheet.lines, lines_of(r.text)) << r.name;
        EXPECT_EQ(cue_sheet.performer, r.performer) << r.name;
        EXPECT_EQ(cue_sheet.title, r.title) << r.name;
        EXPECT_EQ(cue_sheet.track_names, r.names) << r.name;
    }
}

// A sheet is read whole before it is parsed: one over 1 MiB (10 MiB of line
// ends cost half a gigabyte as lines) is refused with the reason, and so is
// anything that is no regular file (a FIFO would be waited on for ever).
TEST(CueParse, LargeSheetsAndOtherThanRegularFilesAreRefused)
{
    temp_dir dir;
    const std::string fifo = dir / "fifo.cue";
    // The FIFO row has no bytes, so nothing is written to it; opening a FIFO for writing with no
    // reader would block the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sheet = "TITLE \"Album\"\nTITLE \"One\"\nINDEX 01 00:00:00\n";
    struct row {
        const char* name;
        std::string path;
        std::string bytes;  // written unless the path exists
        const char* refusal;
        size_t tracks;
    } rows[] = {
        {"exactly 1 MiB", dir / "full.cue", sheet + std::string((1 << 20) - sheet.size(), '\n'), "", 1},
        {"1 MiB and a byte", dir / "over.cue", sheet + std::string((1 << 20) - sheet.size() + 1, '\n'),
         "a cue sheet larger than 1 MiB is not read", 0},
        {"FIFO", fifo, "", "not a regular file", 0},
    };
    for (const row& r : rows) {
        if (!r.bytes.empty())
            write_file(r.path, r.bytes);
        reset_sheet();
        EXPECT_EQ(parse_cue_sheet(r.path.c_str()), r.refusal) << r.name;
        EXPECT_EQ(cue_sheet.track_names.size(), r.tracks) << r.name;
    }
}

// The line limit may cut a UTF-8 line inside a character: the sheet is still
// UTF-8, and the cut line ends before that character.
TEST(CueParse, LineLimitInsideAUtf8Character)
{
    // Each "я" is two bytes in UTF-8. A kept line of "TITLE " plus cue_line_limit - 7 bytes of
    // letters is one byte short of the limit: the half letter at the cut is dropped. The UTF-8
    // mark in the second pass does not shift that cut.
    temp_dir dir;
    std::string cyrillic;
    while (cyrillic.size() < 2 * cue_line_limit)
        cyrillic += "я";
    for (const std::string& prefix : {std::string(), utf8_bom}) {
        reset_sheet();
        // "TITLE " is 6 bytes, so the limit (odd) falls after the first byte of a letter.
        parse_file(dir, prefix + "TITLE \"Ночь\"\nTITLE " + cyrillic + "\n");
        ASSERT_EQ(cue_sheet.lines.size(), 2u);
        EXPECT_EQ(cue_sheet.title, "Ночь");
        EXPECT_EQ(cue_sheet.lines[1], "TITLE " + cyrillic.substr(0, cue_line_limit - 7));
    }
}

// Reading stops at the cut line: only two lines exist, and the INDEX after it is never reached, so
// no track is made. With a mark in front, the cut is the same.
TEST(CueParse, OverlongLineEndsReading)
{
    temp_dir dir;
    for (const std::string& prefix : {std::string(), utf8_bom}) {
        reset_sheet();
        const std::string longline = "TITLE " + std::string(5000, 'a');
        parse_file(dir, prefix + "TITLE \"T\"\n" + longline + "\nTITLE \"x\"\nINDEX 01 00:01:00\n");
        ASSERT_EQ(cue_sheet.lines.size(), 2u);
        EXPECT_EQ(cue_sheet.lines[1], longline.substr(0, cue_line_limit));
        EXPECT_TRUE(cue_sheet.track_names.empty());
    }
    // A line of exactly the limit is still whole and reading goes on.
    reset_sheet();
    // 6 + (cue_line_limit - 6) bytes is exactly the limit.
    const std::string fits = "TITLE " + std::string(cue_line_limit - 6, 'b');
    parse_file(dir, "TITLE \"T\"\n" + fits + "\nINDEX 01 00:01:00\n");
    ASSERT_EQ(cue_sheet.lines.size(), 3u);
    EXPECT_EQ(cue_sheet.lines[1], fits);
    EXPECT_EQ(cue_sheet.track_names.size(), 1u);
}

// For UTF-16 the limit applies to the converted UTF-8 line, which ends up within 8 bytes below it.
// Reading continues past this long line: the third line is read and makes the track.
TEST(CueParse, LongUtf16LineIsCutToTheLineLimit)
{
    temp_dir dir;
    reset_sheet();
    parse_file(dir, utf16le_bom + transcode("TITLE \"T\"\nTITLE " + std::string(6000, 'c') + "\nINDEX 01 00:01:00\n",
                                             "UTF-8", "UTF-16LE"));
    ASSERT_EQ(cue_sheet.lines.size(), 3u);
    EXPECT_LE(cue_sheet.lines[1].size(), cue_line_limit);
    EXPECT_GT(cue_sheet.lines[1].size(), cue_line_limit - 8);
    EXPECT_EQ(cue_sheet.track_names.size(), 1u);
}

// Embedded text goes through parse_cue_text rather than a file, and must give the same lines and
// the same sheet as the file did.
TEST(CueParse, EmbeddedTextMatchesTheFile)
{
    temp_dir dir;
    reset_sheet();
    parse_file(dir, album_sheet);
    const std::vector<std::string> file_lines = cue_sheet.lines;

    // CR LF line ends: the carriage returns do not end up in the names.
    std::string crlf;
    for (const std::string& line : file_lines)
        crlf += line + "\r\n";
    reset_sheet();
    parse_cue_text(crlf);
    EXPECT_EQ(cue_sheet.lines, file_lines);
    expect_sheet(album_expected, "embedded");
}

// 32768 bytes with no line end must still split into at least one line, each within
// cue_line_limit.
TEST(CueParse, EmbeddedTextWithoutTerminatorStaysInBounds)
{
    const std::string text(32768, 'A');
    const std::vector<std::string> lines = split_embedded_cue_text(text.data(), text.size());
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines)
        EXPECT_LE(l.size(), cue_line_limit);
}

// These calls build a sheet without any text, so the old lines are cleared. Track times read mm:ss
// below an hour and h:mm:ss from then on: 3662 s gives "1:01:02", and 205 s gives "03:25", stored
// as 15375 frames or 205000 ms.
TEST(CueTracks, SetAlbumAndAddTrack)
{
    reset_sheet();
    cue_sheet.lines = {"old"};
    cue_sheet.track_names = {"old"};
    cue_sheet.track_times = {"00:00"};
    cue_sheet.cue_track_starts = {0};
    cue_set_album(cue_sheet, "Artist", "Disc", "2001");
    cue_add_track(cue_sheet, "Intro", 0);
    cue_add_track(cue_sheet, "Middle", 205);
    cue_add_track(cue_sheet, "Long", 3600 + 62);
    EXPECT_TRUE(cue_sheet.lines.empty());
    expect_sheet({"Artist", "Disc", "2001", {"Intro", "Middle", "Long"}, {"00:00", "03:25", "1:01:02"},
                  {0, 205000, 3662000}},
                 "disc tracks");
}

// Starts are in frames: 4500 is 60 s and 9375 is 125 s. 61000 ms lies past 60 s but not 125 s, so
// track 2. Tracks count from 1, and 1000 is the "no track" result, also returned for an empty
// list.
TEST(CueTracks, CurrentTrackByElapsedTime)
{
    const std::vector<int64_t> starts{0, 60 * 75, 125 * 75};
    struct row {
        uint32_t elapsed_ms;
        int track;
    } rows[] = {
        {30000, 1}, {59000, 1}, {61000, 2}, {124000, 2}, {126000, 3}, {4000000, 3},
        // exactly on a start, or before the first: no track
        {0, 1000}, {60000, 1000},
    };
    for (const row& r : rows)
        EXPECT_EQ(current_cue_track(starts, r.elapsed_ms), r.track) << r.elapsed_ms;
    EXPECT_EQ(current_cue_track({}, 5000), 1000);
}
