#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Longest line kept, in bytes, before and after conversion to UTF-8.
constexpr size_t cue_line_limit = 4095;

// The UTF-8 lines of a cue sheet file. The encoding comes from the first
// bytes: a UTF-16 byte order mark (either order), the UTF-8 one, or else
// Windows-1251. A file that cannot be opened gives no lines.
std::vector<std::string> read_cue_lines(const char* path);
// The same on an open stream positioned at its start.
std::vector<std::string> read_cue_lines(std::FILE* file);

// Lines of sheet text embedded in a tag (UTF-8), split at line feeds.
std::vector<std::string> split_embedded_cue_text(const char* text, size_t capacity);
