#pragma once
// Text converted between two encodings by the C library's iconv, as an
// independent oracle for the player's own converters and to write fixtures
// in legacy encodings. Returns "<invalid>" when the input does not convert.
#include <string>

std::string transcode(const std::string& text, const char* from, const char* to);
