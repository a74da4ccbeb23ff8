// Writes small seed corpora for the fuzz targets, made with the same fixture
// writers the tests use, so that nothing binary is kept in the repository.
// Usage: make_fuzz_seeds <corpus root>; one directory per target beneath it.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/settings_file.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"

namespace {

// Set by main before any seed is written; every target's directory is made beneath it, so a put
// before that would write under an empty root.
std::string root;

// Each target gets the directory "fuzz_<target>" under root, holding one file "seed_<name>" per
// seed. The result of mkdir is not looked at, so a directory made by an earlier put or an earlier
// run is simply reused. If the file cannot be opened, that seed is skipped without a word.
void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string dir = root + "/fuzz_" + target;
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/seed_" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Writes the text's bytes as they stand, with no terminating NUL, so embedded zero bytes (as in
// the UTF-16 seed) are kept.
void put_text(const std::string& target, const std::string& name, const std::string& text)
{
    put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// One tag shared by the ID3, DSF and DSDIFF seeds, so the three readers start from the same
// frames.
bytes_t tag()
{
    return make_id3({id3_text("TIT2", "Title", 3), id3_text("TPE1", "Artist", 1),
                     id3_text("TALB", "Album", 2), id3_text("TDRC", "2001")},
                    {.version = 4});
}

// One seed per header form: a simple version 3 tag, the version 4 tag, an unsynchronised tag and
// one with an extended header and padding.
void id3_seeds()
{
    put("id3_tag", "v3", make_id3_simple(3, "Title", "Artist", "Album", "1999"));
    put("id3_tag", "v4", tag());
    put("id3_tag", "unsync", make_id3({id3_text("TIT2", "\xc3\xbf\xc3\xa0 x", 1, true)},
                                      {.version = 3, .unsynchronise = true}));
    put("id3_tag", "extended", make_id3({id3_text("TPE1", "A", 0)},
                                        {.version = 3, .extended_header = true, .ext_padding_size = 16,
                                         .padding = 32}));
}

void dsf_seeds()
{
    const bytes_t stereo = sdm_tone(2, 2822400, 5000);
    put("dsf_reader", "stereo", make_dsf(stereo));
    put("dsf_reader", "tagged", make_dsf(stereo, {.id3 = tag()}));
    put("dsf_reader", "lsb_first", make_dsf(stereo, {.bits_per_sample = 1}));
    put("dsf_reader", "six", make_dsf(sdm_tone(6, 2822400, 1000), {.channels = 6, .block_size = 512}));
    put("dsf_reader", "mono128", make_dsf(sdm_tone(1, 5644800, 3000), {.channels = 1, .sample_rate = 5644800}));
}

void dsdiff_seeds()
{
    const bytes_t stereo = sdm_tone(2, 2822400, 9000);
    put("dsdiff_reader", "plain", make_dsdiff(stereo));
    // Two track-start markers, the second one named, plus a tag in the property chunk and one more
    // ID3 tag.
    dsdiff_options marked;
    marked.markers = {dsdiff_track_start(0, 2822400), dsdiff_track_start(0.01, 2822400)};
    marked.markers[1].text = "Second";
    marked.prop_id3 = tag();
    marked.id3_tags = {make_id3_simple(3, "One", "A", "B", "2000")};
    marked.loudspeaker = 0;
    put("dsdiff_reader", "marked", make_dsdiff(stereo, marked));

    // Frames 0 and 1 are DST-encoded and frame 2 is stored plain, each cut from the made DSD at i
    // * frame_bytes().
    const dst_test::stream_format format{2, 64};
    const dst_test::bytes audio = dst_test::make_dsd(format, 3, 1);
    dsdiff_options dst;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* frame = audio.data() + size_t(i) * size_t(format.frame_bytes());
        dst.dst_frames.push_back(i == 2 ? dst_test::plain_frame(format, frame)
                                        : dst_test::encode_frame({}, format, frame));
    }
    // No DSD payload is given, only the DST frames; the second seed adds dstc, dsti and the
    // markers of the marked seed.
    put("dsdiff_reader", "dst", make_dsdiff({}, dst));
    dst.dstc = true;
    dst.dsti = true;
    dst.markers = marked.markers;
    put("dsdiff_reader", "dst_indexed", make_dsdiff({}, dst));

    // The DST frame target takes a configuration byte first: 0 is stereo DSD64.
    for (int i = 0; i < 2; ++i) {
        // Traced through the DST target: channels = 1 + 1 % 6 = 2 and rate pick = (1 / 6) % 8 = 0,
        // giving factor 64. The frames taken are 0 (encoded) and 2 (plain).
        bytes_t seed{1};
        seed.insert(seed.end(), dst.dst_frames[size_t(i) * 2].begin(), dst.dst_frames[size_t(i) * 2].end());
        put("dst_frame", "frame" + std::to_string(i), seed);
    }
}

// Also writes the radio, settings, numeric and SACD image seeds, so every fuzz target gets a
// corpus from this one run.
void text_seeds()
{
    const std::string sheet =
        "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
        "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 03:20:00\n"
        "    INDEX 01 03:21:40\n";
    put_text("cue_sheet", "utf8", "\xef\xbb\xbf" + sheet);
    put_text("cue_sheet", "crlf_1251", "TITLE \"\xc3\xf0\xf3\xef\xef\xe0\"\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n");
    // Braces pick std::string's initializer-list constructor, so {c, '\0'} is two bytes: 'T'
    // becomes 'T' followed by a zero byte.
    std::string utf16{"\xff\xfe"};
    for (char c : sheet)
        utf16 += std::string{c, '\0'};
    put_text("cue_sheet", "utf16", utf16);

    put_text("rad_reader", "plain", "http://127.0.0.1:8000/stream\n");
    put_text("rad_reader", "crlf", "https://radio.example/live.mp3\r\nsecond line\r\n");

    settings_t s;
    uint8_t bytes[settings_file_size];
    settings_to_bytes(s, bytes);
    put("settings", "defaults", {bytes, bytes + settings_file_size});
    s.period_size = 1024;
    s.dir_depth = 3;
    s.page_top[2] = 40;
    s.cores = 2;
    s.priority = 50;
    s.nice = -5;
    settings_to_bytes(s, bytes);
    put("settings", "changed", {bytes, bytes + settings_file_size});
    // The first 30 bytes of the changed settings, so the loader meets a file shorter than
    // settings_file_size.
    put("settings", "short", {bytes, bytes + 30});

    // The totals' and the length's targets take their numbers from any
    // bytes at all; a few to start from.
    put("dsd_totals", "dsd64", {1, 0, 0x2B, 0x11, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x24, 0x40});
    put("ffmpeg_length", "wav", {1, 0, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0x02, 0xB1, 0x10});

    // Base image choice, seek time, no damage: every base image once.
    for (uint8_t choice = 0; choice < 8; ++choice)
        put("sacd_image", "base" + std::to_string(choice), {choice, 7});
}

}  // namespace

// Any argument count other than one prints the usage and ends with status 2. Each seed function
// depends only on root being set.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus root>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    ::mkdir(root.c_str(), 0755);
    id3_seeds();
    dsf_seeds();
    dsdiff_seeds();
    text_seeds();
    return 0;
}
