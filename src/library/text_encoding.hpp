#pragma once
#include <cstdint>

// Windows-1251 to UTF-8. Reads until a NUL or max_src bytes; writes at most
// dst_capacity bytes including the terminating NUL (a character that does not
// fit whole is not begun). dst_capacity must be at least 1.
void cp1251_to_utf8(char* dst, int dst_capacity, const char* src, int max_src);

// UTF-16 (units little-endian, as bytes) to UTF-8, without terminator.
// *dst_capacity becomes the bytes written, *src_bytes the bytes consumed.
// A character is begun only while more than 5 bytes of room remain.
// Returns 0, or -2 when a high surrogate is followed by a non-low surrogate.
int utf16_to_utf8(uint8_t* dst, int* dst_capacity, const uint8_t* src, int* src_bytes);
