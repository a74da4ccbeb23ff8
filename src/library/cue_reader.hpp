#pragma once
// Reading a cue sheet file as lines of UTF-8, whatever its encoding.
#include <cstdio>
#include <string>
#include <vector>

// Longest line kept, in bytes, before and after conversion to UTF-8.
constexpr size_t cue_line_limit = 4095;
// Largest sheet file read: a sheet of a hundred tracks is some 10 KiB; the
// lines of a larger file would cost tens of times its size in memory.
constexpr size_t cue_file_limit = size_t(1) << 20;

// The UTF-8 lines of a cue sheet file. A UTF-16 byte order mark (either
// order) or the whole UTF-8 one (EF BB BF) names the encoding. Without one,
// the text is UTF-8 when all of it that is read is well-formed UTF-8 and holds
// a character beyond ASCII, else Windows-1251 or Windows-1252, whichever
// reads more plausibly (text_encoding.hpp). Reading ends at the end of the
// file or after the first line longer than cue_line_limit bytes, cut to that
// limit (in UTF-8, before a character the cut would split). A file that
// cannot be opened gives no lines; one that is no regular file or is larger
// than cue_file_limit gives none either, with the reason in `refusal`.
std::vector<std::string> read_cue_lines(const char* path, std::string* refusal = nullptr);
// The same on an open stream positioned at its start.
std::vector<std::string> read_cue_lines(std::FILE* file);

// Lines of sheet text embedded in a tag (UTF-8), split at line feeds.
std::vector<std::string> split_embedded_cue_text(const char* text, size_t capacity);
