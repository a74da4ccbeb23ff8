#pragma once
// What a file name says it holds, by its extension. The one name test of the
// player: the listing, the play list, the detached start and the choice of
// input backend all ask here, so they cannot disagree.
enum class media_kind {
    none,        // not listed, not played
    ffmpeg,      // .wav .aiff .ogg .mp3 .flac .ape .m4a .mp4 .aac
    radio,       // .rad: a text file naming a stream
    wavpack,     // .wv
    dsf,         // .dsf
    dsdiff,      // .dff
    disc_image,  // .iso (SACD)
    cue_sheet,   // .cue
};

// Extensions count in any case (".flac", ".FLAC", ".Flac").
media_kind media_kind_of(const char* name);

// A kind the player plays (everything but none and cue sheets).
bool is_playable_name(const char* name);
bool is_cue_name(const char* name);
