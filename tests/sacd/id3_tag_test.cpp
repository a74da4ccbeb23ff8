// ID3v2.3 and 2.4 tags as the DSD readers read them, held inside their bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "sacd/sacd_reader.hpp"
#include "support/dsd_writers.hpp"

namespace {

struct fields {
    std::string title, artist, album, date;
};

fields read_tag(bytes_t tag) {
    track_info_t t{};
    std::strcpy(t.title, "stale");
    std::strcpy(t.album, "stale");
    std::strcpy(t.artist, "stale");
    std::strcpy(t.date, "stale");
    // Exactly the tag bytes, so that a sanitizer sees any read beyond them.
    uint8_t* heap = new uint8_t[tag.size()];
    std::memcpy(heap, tag.data(), tag.size());
    read_id3_tag(heap, int64_t(tag.size()), &t);
    delete[] heap;
    return {t.title, t.artist, t.album, t.date};
}

struct id3_case {
    const char* name;
    bytes_t tag;
    fields want;
};

std::vector<id3_case> cases() {
    std::vector<id3_case> c;
    c.push_back({"v3 plain", make_id3_simple(3, "Title", "Artist", "Album", "1999"),
                 {"Title", "Artist", "Album", "1999"}});
    c.push_back({"v4 utf8", make_id3_simple(4, "Tītle", "Ärtist", "Älbum", "2001-02"),
                 {"Tītle", "Ärtist", "Älbum", "2001-02"}});
    {   // v3 takes TYER, not TDRC, whichever comes first
        id3_options o;
        c.push_back({"v3 date", make_id3({id3_text("TDRC", "2005"), id3_text("TYER", "1977")}, o),
                     {"", "", "", "1977"}});
        o.version = 4;
        c.push_back({"v4 date", make_id3({id3_text("TYER", "1977"), id3_text("TDRC", "2005")}, o),
                     {"", "", "", "2005"}});
    }
    {   // encodings: 0 read as Windows-1251, 1 with either mark or none, 2
        id3_options o;
        c.push_back({"cp1251", make_id3({id3_text("TIT2", "\xCF\xF0\xE8\xE2\xE5\xF2", 0)}, o),
                     {"Привет", "", "", ""}});
        c.push_back({"utf16 be mark", make_id3({id3_text("TIT2", "Zoë 🎵", 1, true)}, o), {"Zoë 🎵", "", "", ""}});
        c.push_back({"utf16 le mark", make_id3({id3_text("TPE1", "Zoë", 1, false)}, o), {"", "Zoë", "", ""}});
        c.push_back({"utf16 no mark", make_id3({id3_text("TALB", "Ab", 1, true, false)}, o), {"", "", "Ab", ""}});
        c.push_back({"utf16be", make_id3({id3_text("TALB", "Яб", 2)}, o), {"", "", "Яб", ""}});
    }
    {   // first occurrence wins; other frames, compressed and encrypted ones are passed over
        id3_options o;
        id3_frame compressed = id3_text("TIT2", "Hidden");
        compressed.flags1 = 0x80;
        id3_frame encrypted = id3_text("TPE1", "Secret");
        encrypted.flags1 = 0x40;
        c.push_back({"v3 skips", make_id3({compressed, encrypted, id3_text("TXXX", "x"), {"COMM", {0, 'e', 'n', 'g'}},
                                           id3_text("TIT2", "Shown"), id3_text("TPE1", "Artist"),
                                           id3_text("TIT2", "Second")}, o),
                     {"Shown", "Artist", "", ""}});
        o.version = 4;
        compressed.flags1 = 0x08;
        encrypted.flags1 = 0x04;
        c.push_back({"v4 skips", make_id3({compressed, encrypted, id3_text("TIT2", "Shown")}, o), {"Shown", "", "", ""}});
    }
    {   // whole-tag unsynchronisation, v4 frame unsynchronisation
        id3_options o;
        o.unsynchronise = true;
        c.push_back({"tag unsync", make_id3({id3_text("TIT2", "\xFF\xE0x", 0), id3_text("TPE1", "\xFFz", 0)}, o),
                     {"я\xD0\xB0x", "яz", "", ""}});
        o = {};
        o.version = 4;
        id3_frame f = id3_text("TIT2", "a\xFF\xFF", 0);
        f.flags1 = 0x02;
        c.push_back({"frame unsync", make_id3({f, id3_text("TPE1", "b")}, o), {"aяя", "b", "", ""}});
    }
    {   // A first frame holding 0xFF 0x00 ("ÿ" in UTF-16LE) is one byte longer
        // unsynchronised. v2.3 sizes count the bytes after removal, v2.4 sizes
        // the stored ones: the UTF-16 title behind it is found only if each
        // version's scheme is undone at its own level (tag or frame).
        const id3_frame artist = id3_text("TPE1", "ÿ", 1, false);
        const id3_frame title = id3_text("TIT2", "Zoë 🎵", 1, true);
        const fields want = {"Zoë 🎵", "ÿ", "", ""};
        id3_options o;
        o.unsynchronise = true;
        c.push_back({"v3 tag unsync, FF 00", make_id3({artist, title}, o), want});
        o.version = 4;
        c.push_back({"v4 tag flag only", make_id3({artist, title}, o), want});
        id3_frame flagged_artist = artist, flagged_title = title;
        flagged_artist.flags1 = flagged_title.flags1 = 0x02;
        c.push_back({"v4 tag and frame flags", make_id3({flagged_artist, flagged_title}, o), want});
        o.unsynchronise = false;
        c.push_back({"v4 frame flags only", make_id3({flagged_artist, flagged_title}, o), want});
    }
    {   // Added frame header bytes before the text: group identifier (v2.3
        // 0x20, v2.4 0x40) and the v2.4 data length indicator (0x01), which
        // counts the body without them and before unsynchronisation.
        auto with_prefix = [](id3_frame f, bytes_t prefix, uint8_t format) {
            f.body.insert(f.body.begin(), prefix.begin(), prefix.end());
            f.flags1 = format;
            return f;
        };
        id3_options o;
        o.version = 4;
        o.unsynchronise = true;
        const id3_frame artist = id3_text("TPE1", "ÿ", 1, false);  // 5 body bytes
        const id3_frame title = id3_text("TIT2", "Zoë", 2);         // 7 body bytes
        c.push_back({"v4 group and length", make_id3({with_prefix(artist, {0x81, 0, 0, 0, 5}, 0x43),
                                                      with_prefix(title, {0, 0, 0, 7}, 0x03)}, o),
                     {"Zoë", "ÿ", "", ""}});
        c.push_back({"v3 group", make_id3({with_prefix(id3_text("TIT2", "Grouped"), {0x80}, 0x20)}), {"Grouped", "", "", ""}});
    }
    {   // extended headers; v3 padding size is taken off the frame area
        id3_options o;
        o.extended_header = true;
        c.push_back({"v3 ext", make_id3({id3_text("TIT2", "T")}, o), {"T", "", "", ""}});
        o.version = 4;
        c.push_back({"v4 ext", make_id3({id3_text("TIT2", "T")}, o), {"T", "", "", ""}});
        o = {};
        o.extended_header = true;
        o.ext_padding_size = 11;  // hides the last frame (11 bytes)
        c.push_back({"v3 ext padding", make_id3({id3_text("TIT2", "T"), id3_text("TPE1", "A")}, o), {"T", "", "", ""}});
    }
    {   // fields are cut to fit, never mid-character
        const std::string long_title(300, 'x');
        id3_options o;
        o.version = 4;
        std::string ru;
        for (int i = 0; i < 200; ++i) ru += "я";
        c.push_back({"cut", make_id3({id3_text("TIT2", long_title), id3_text("TPE1", ru),
                                      id3_text("TDRC", "1999-12-31")}, o),
                     {std::string(255, 'x'), ru.substr(0, 254), "", "1999-12"}});
    }
    return c;
}

TEST(Id3Tag, TableOfTags) {
    for (const id3_case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fields got = read_tag(c.tag);
        EXPECT_EQ(got.title, c.want.title);
        EXPECT_EQ(got.artist, c.want.artist);
        EXPECT_EQ(got.album, c.want.album);
        EXPECT_EQ(got.date, c.want.date);
    }
}

// A v2.4 tag written out byte for byte, independent of the fixture builder:
// header flag and frame flags both say unsynchronised; frame sizes (7 and 10)
// count the stored bytes with their inserted zeros.
TEST(Id3Tag, Version4UnsynchronisedFramesAsStored) {
    const bytes_t tag = {
        'I', 'D', '3', 4, 0, 0x80, 0, 0, 0, 37,
        'T', 'P', 'E', '1', 0, 0, 0, 7, 0, 0x02,
        1, 0xFF, 0x00, 0xFE, 0xFF, 0x00, 0x00,                      // UTF-16LE "ÿ"
        'T', 'I', 'T', '2', 0, 0, 0, 10, 0, 0x02,
        1, 0xFF, 0x00, 0xFE, 'Z', 0x00, 'o', 0x00, 0xEB, 0x00,     // UTF-16LE "Zoë"
    };
    const fields got = read_tag(tag);
    EXPECT_EQ(got.title, "Zoë");
    EXPECT_EQ(got.artist, "ÿ");
}

// Declared sizes that exceed the bytes held: every read stays inside the tag
// (the copy on the heap is exact, so an overrun shows under the sanitizers),
// and what lies inside is still read.
TEST(Id3Tag, DeclaredSizesBeyondTheBytesStayInside) {
    struct damaged {
        const char* name;
        bytes_t tag;
        std::string title;
    };
    std::vector<damaged> table;
    {
        id3_options o;
        o.declared_size = 0x0FFFFFFF;
        table.push_back({"header size", make_id3({id3_text("TIT2", "Kept")}, o), "Kept"});
    }
    {
        bytes_t t = make_id3({id3_text("TIT2", "Cut short")});
        t[10 + 7] = 0x7F;  // frame size low byte: past the end
        table.push_back({"frame size", t, "Cut short"});
    }
    {
        bytes_t t = make_id3({id3_text("TPE1", "A"), id3_text("TIT2", "B")});
        t[10 + 4] = 0x7F;  // first frame claims 2 GB
        table.push_back({"huge frame", t, ""});
    }
    {
        id3_options o;
        o.extended_header = true;
        bytes_t t = make_id3({id3_text("TIT2", "X")}, o);
        t[10] = 0x7F;  // extended header size far past the end
        table.push_back({"ext size", t, ""});
        bytes_t p = make_id3({id3_text("TIT2", "X")}, o);
        p[16] = 0x7F;  // padding larger than the tag
        table.push_back({"ext padding", p, ""});
    }
    {
        id3_options o;
        o.unsynchronise = true;
        bytes_t t = make_id3({id3_text("TIT2", "\xFF", 0)}, o);
        table.push_back({"unsync at end", bytes_t(t.begin(), t.end() - 1), "я"});
    }
    table.push_back({"header only", bytes_t{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20}, ""});
    table.push_back({"short", bytes_t{'I', 'D', '3', 3}, ""});
    {
        bytes_t t = make_id3({id3_text("TIT2", "")});
        table.push_back({"empty body", bytes_t(t.begin(), t.end() - 1), ""});
    }
    for (const damaged& d : table) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(read_tag(d.tag).title, d.title);
    }
}

}  // namespace
