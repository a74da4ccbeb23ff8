#pragma once
// Tag and cue sheet texts (UTF-16, Windows-1251) made UTF-8, and the test of
// well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The two single-byte code pages of the text met without a byte order mark:
// Cyrillic and Western European.
enum class code_page { windows_1251, windows_1252 };

// A code page's text to UTF-8. Reads until a NUL or max_src bytes; writes at
// most dst_capacity bytes including the terminating NUL (a character that
// does not fit whole is not begun). dst_capacity must be at least 1.
void code_page_to_utf8(code_page page, char* dst, int dst_capacity, const char* src, int max_src);
void cp1251_to_utf8(char* dst, int dst_capacity, const char* src, int max_src);

// Which code page reads the lines as the more plausible text: letters that
// belong with their neighbours against misread ones and symbols. Ties go to
// Windows-1251, the Cyrillic sheets' code page.
code_page likelier_code_page(const std::vector<std::string>& lines);

// UTF-16 (units little-endian, as bytes) to UTF-8, without terminator.
// *dst_capacity becomes the bytes written, *src_bytes the bytes consumed.
// A character is begun only while more than 5 bytes of room remain.
// Returns 0, or -2 when a high surrogate is followed by a non-low surrogate.
int utf16_to_utf8(uint8_t* dst, int* dst_capacity, const uint8_t* src, int* src_bytes);

// Well-formed UTF-8 as The Unicode Standard (chapter 3, table 3-7) and
// RFC 3629 define it: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF. Returns how many leading bytes of src[0, n) are
// whole well-formed characters. cut_short, when given, is set to whether the
// scan stopped only because src ends inside a character that is well-formed
// as far as it goes.
size_t utf8_valid_prefix(const char* src, size_t n, bool* cut_short = nullptr);
