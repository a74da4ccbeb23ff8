#pragma once
// The title line of an FFmpeg input, from its tags or read again from a
// station.
#include <cstddef>
#include <optional>
#include <string>

#include "ffmpeg/ffmpeg_network.hpp"

extern "C" {
#include <libavutil/dict.h>
}

// The title line of an input from its tags: a radio stream's "StreamTitle"
// if it has one; else, from the container's tags when they hold a title and
// otherwise from the stream's, year, artist, album and title separated by
// three blanks (an absent part leaves its place empty); else empty.
std::string compose_title(const AVDictionary* container, const AVDictionary* stream, bool radio);

// Opens `url` a second time, on its own and under `guard`, and composes its
// title line; nothing when it cannot be opened.
std::optional<std::string> ffmpeg_read_title(const char* url, bool radio, int stream_index,
                                             const network_guard& guard);
