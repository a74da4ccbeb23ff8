// What a file's name says it holds, and the source that opens it.
#include <gtest/gtest.h>

#include "core/file_kinds.hpp"
#include "core/media_input.hpp"

// Every entry in playable ends in a recognized suffix after its last dot, in any letter case, even
// with a directory in front, nothing before the dot, or another suffix earlier in the name. Every
// entry in not_playable fails: a suffix followed by more text or a space, a bare word with no dot,
// the empty name, near misses such as .fla or .aif, and cue sheets.
TEST(FileKinds, PlayableSuffixesInAnyCase)
{
    const char* playable[] = {
        "a.wav", "a.WAV", "a.Wav", "a.aiff", "a.AIFF", "a.ogg", "a.OGG", "a.mp3", "a.MP3", "a.flac",
        "a.FLAC", "Track.Flac", "a.ape", "a.APE", "a.m4a", "a.M4A", "a.mp4", "a.MP4", "a.aac", "a.AAC",
        "a.dff", "a.DFF", "a.dsf", "a.DSF", "a.Dsf", "a.iso", "a.ISO", "song.wv", "a.WV", "a.wV",
        "station.rad", "a.RAD", "a.Rad", "/deep/path/x.flac", ".flac", ".hidden.ogg", "two.mp3.flac",
    };
    const char* not_playable[] = {
        "song.wv.txt", "wv", "flac", "", "a.flac ", "a.cue", "a.CUE", "a.fla", "a.wavx", "a.aif", "a.m4b", "x.Cue",
    };
    // Streaming the name into the expectation makes a failure report which entry broke.
    for (const char* name : playable)
        EXPECT_TRUE(is_playable_name(name)) << name;
    for (const char* name : not_playable)
        EXPECT_FALSE(is_playable_name(name)) << name;
}

// Only the final suffix counts, and a dot must precede it; a name that is only .cue still
// qualifies.
TEST(FileKinds, CueSheetsInAnyCase)
{
    EXPECT_TRUE(is_cue_name("x.cue"));
    EXPECT_TRUE(is_cue_name("X.CUE"));
    EXPECT_TRUE(is_cue_name("x.Cue"));
    EXPECT_TRUE(is_cue_name(".cue"));
    EXPECT_FALSE(is_cue_name("cue"));
    EXPECT_FALSE(is_cue_name("x.cue.bak"));
}

// media_kind_of goes by the last suffix alone, so a.rad.mp3 is ffmpeg rather than radio, and the
// dotless word rad is none.
TEST(FileKinds, KindOfEachName)
{
    const struct {
        const char* name;
        media_kind kind;
    } cases[] = {
        {"/x/station.rad", media_kind::radio}, {"/x/station.RAD", media_kind::radio},
        {"/x/station.Rad", media_kind::radio}, {"rad", media_kind::none},
        {"/x/a.rad.mp3", media_kind::ffmpeg},  {"/x/a.wv", media_kind::wavpack},
        {"/x/a.DSF", media_kind::dsf},         {"/x/a.dff", media_kind::dsdiff},
        {"/x/a.ISO", media_kind::disc_image},  {"/x/a.Iso", media_kind::disc_image},
        {"/x/a.cue", media_kind::cue_sheet},   {"/x/a.txt", media_kind::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media_kind_of(c.name), c.kind) << c.name;
}

// source_for ignores case, so .Wv still reaches wavpack and .Iso or .Dsf reaches dsd. Unmatched
// endings, a dotless wv and the empty path all fall to ffmpeg.
TEST(FileKinds, SourceByEndingInAnyCase)
{
    // Stand-ins for the three sources: only their addresses are compared.
    struct no_source final : input_source {
        opened_input open(const char*, const input_request&) override { return {}; }
    } ffmpeg, wavpack, dsd;
    const input_library inputs{&ffmpeg, &wavpack, &dsd};
    const struct {
        const char* path;
        input_source* source;
    } cases[] = {
        {"/m/a.wv", &wavpack},   {"/m/a.WV", &wavpack},     {"/m/a.Wv", &wavpack}, {"/m/a.wV", &wavpack},
        {"/m/a.dff", &dsd},      {"/m/a.DFF", &dsd},        {"/m/a.dsf", &dsd},    {"/m/a.DSF", &dsd},
        {"/m/a.iso", &dsd},      {"/m/a.ISO", &dsd},        {"/m/a.Iso", &dsd},    {"/m/a.Dsf", &dsd},
        {"/m/a.flac", &ffmpeg},  {"/m/a.rad", &ffmpeg},     {"/m/a.wv.txt", &ffmpeg}, {"wv", &ffmpeg},
        {".wv", &wavpack},       {"", &ffmpeg},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inputs.source_for(c.path), c.source) << c.path;
}
