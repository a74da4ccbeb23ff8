// UTF-16 and Windows-1251 text made UTF-8.
#include "library/text_encoding.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// UTF-8 of the Windows-1251 bytes 0x80..0xFF (tools/gen_code_page_table.py
// cp1251); 0x98 is unassigned and converts to nothing.
const char* const cp1251_high[128] = {
    "\xD0\x82", "\xD0\x83", "\xE2\x80\x9A", "\xD1\x93", "\xE2\x80\x9E", "\xE2\x80\xA6", "\xE2\x80\xA0", "\xE2\x80\xA1",
    "\xE2\x82\xAC", "\xE2\x80\xB0", "\xD0\x89", "\xE2\x80\xB9", "\xD0\x8A", "\xD0\x8C", "\xD0\x8B", "\xD0\x8F",
    "\xD1\x92", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94",
    "", "\xE2\x84\xA2", "\xD1\x99", "\xE2\x80\xBA", "\xD1\x9A", "\xD1\x9C", "\xD1\x9B", "\xD1\x9F",
    "\xC2\xA0", "\xD0\x8E", "\xD1\x9E", "\xD0\x88", "\xC2\xA4", "\xD2\x90", "\xC2\xA6", "\xC2\xA7",
    "\xD0\x81", "\xC2\xA9", "\xD0\x84", "\xC2\xAB", "\xC2\xAC", "\xC2\xAD", "\xC2\xAE", "\xD0\x87",
    "\xC2\xB0", "\xC2\xB1", "\xD0\x86", "\xD1\x96", "\xD2\x91", "\xC2\xB5", "\xC2\xB6", "\xC2\xB7",
    "\xD1\x91", "\xE2\x84\x96", "\xD1\x94", "\xC2\xBB", "\xD1\x98", "\xD0\x85", "\xD1\x95", "\xD1\x97",
    "\xD0\x90", "\xD0\x91", "\xD0\x92", "\xD0\x93", "\xD0\x94", "\xD0\x95", "\xD0\x96", "\xD0\x97",
    "\xD0\x98", "\xD0\x99", "\xD0\x9A", "\xD0\x9B", "\xD0\x9C", "\xD0\x9D", "\xD0\x9E", "\xD0\x9F",
    "\xD0\xA0", "\xD0\xA1", "\xD0\xA2", "\xD0\xA3", "\xD0\xA4", "\xD0\xA5", "\xD0\xA6", "\xD0\xA7",
    "\xD0\xA8", "\xD0\xA9", "\xD0\xAA", "\xD0\xAB", "\xD0\xAC", "\xD0\xAD", "\xD0\xAE", "\xD0\xAF",
    "\xD0\xB0", "\xD0\xB1", "\xD0\xB2", "\xD0\xB3", "\xD0\xB4", "\xD0\xB5", "\xD0\xB6", "\xD0\xB7",
    "\xD0\xB8", "\xD0\xB9", "\xD0\xBA", "\xD0\xBB", "\xD0\xBC", "\xD0\xBD", "\xD0\xBE", "\xD0\xBF",
    "\xD1\x80", "\xD1\x81", "\xD1\x82", "\xD1\x83", "\xD1\x84", "\xD1\x85", "\xD1\x86", "\xD1\x87",
    "\xD1\x88", "\xD1\x89", "\xD1\x8A", "\xD1\x8B", "\xD1\x8C", "\xD1\x8D", "\xD1\x8E", "\xD1\x8F",
};

// The same for Windows-1252 (tools/gen_code_page_table.py cp1252); 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D are unassigned.
const char* const cp1252_high[128] = {
    "\xE2\x82\xAC", "", "\xE2\x80\x9A", "\xC6\x92", "\xE2\x80\x9E", "\xE2\x80\xA6", "\xE2\x80\xA0", "\xE2\x80\xA1",
    "\xCB\x86", "\xE2\x80\xB0", "\xC5\xA0", "\xE2\x80\xB9", "\xC5\x92", "", "\xC5\xBD", "",
    "", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94",
    "\xCB\x9C", "\xE2\x84\xA2", "\xC5\xA1", "\xE2\x80\xBA", "\xC5\x93", "", "\xC5\xBE", "\xC5\xB8",
    "\xC2\xA0", "\xC2\xA1", "\xC2\xA2", "\xC2\xA3", "\xC2\xA4", "\xC2\xA5", "\xC2\xA6", "\xC2\xA7",
    "\xC2\xA8", "\xC2\xA9", "\xC2\xAA", "\xC2\xAB", "\xC2\xAC", "\xC2\xAD", "\xC2\xAE", "\xC2\xAF",
    "\xC2\xB0", "\xC2\xB1", "\xC2\xB2", "\xC2\xB3", "\xC2\xB4", "\xC2\xB5", "\xC2\xB6", "\xC2\xB7",
    "\xC2\xB8", "\xC2\xB9", "\xC2\xBA", "\xC2\xBB", "\xC2\xBC", "\xC2\xBD", "\xC2\xBE", "\xC2\xBF",
    "\xC3\x80", "\xC3\x81", "\xC3\x82", "\xC3\x83", "\xC3\x84", "\xC3\x85", "\xC3\x86", "\xC3\x87",
    "\xC3\x88", "\xC3\x89", "\xC3\x8A", "\xC3\x8B", "\xC3\x8C", "\xC3\x8D", "\xC3\x8E", "\xC3\x8F",
    "\xC3\x90", "\xC3\x91", "\xC3\x92", "\xC3\x93", "\xC3\x94", "\xC3\x95", "\xC3\x96", "\xC3\x97",
    "\xC3\x98", "\xC3\x99", "\xC3\x9A", "\xC3\x9B", "\xC3\x9C", "\xC3\x9D", "\xC3\x9E", "\xC3\x9F",
    "\xC3\xA0", "\xC3\xA1", "\xC3\xA2", "\xC3\xA3", "\xC3\xA4", "\xC3\xA5", "\xC3\xA6", "\xC3\xA7",
    "\xC3\xA8", "\xC3\xA9", "\xC3\xAA", "\xC3\xAB", "\xC3\xAC", "\xC3\xAD", "\xC3\xAE", "\xC3\xAF",
    "\xC3\xB0", "\xC3\xB1", "\xC3\xB2", "\xC3\xB3", "\xC3\xB4", "\xC3\xB5", "\xC3\xB6", "\xC3\xB7",
    "\xC3\xB8", "\xC3\xB9", "\xC3\xBA", "\xC3\xBB", "\xC3\xBC", "\xC3\xBD", "\xC3\xBE", "\xC3\xBF",
};

// Any page other than Windows-1252 is read with the Windows-1251 table.
const char* const* high_half(code_page page)
{
    return page == code_page::windows_1252 ? cp1252_high : cp1251_high;
}

// Writes 1 to 4 bytes with no bound check, so the caller must keep room for four. Example: U+0416
// gives 0xC0 | 0x10 = D0 and 0x80 | 0x16 = 96.
int put_utf8(uint8_t* out, uint32_t cp)
{
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | cp >> 6);
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = uint8_t(0xE0 | cp >> 12);
        out[1] = uint8_t(0x80 | (cp >> 6 & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | cp >> 18);
    out[1] = uint8_t(0x80 | (cp >> 12 & 0x3F));
    out[2] = uint8_t(0x80 | (cp >> 6 & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

enum class char_class { other, ascii_letter, latin_letter, cyrillic_letter, symbol };

// Decodes one table entry back to its code point; an unassigned byte's empty entry gives 0, which
// class_of counts as a symbol.
uint32_t code_point_of(const char* utf8)
{
    const auto* b = reinterpret_cast<const uint8_t*>(utf8);
    switch (std::strlen(utf8)) {
    case 2: return uint32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
    case 3: return uint32_t(b[0] & 0x0F) << 12 | uint32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
    default: return 0;  // the code pages' high halves hold no other lengths
    }
}

char_class class_of(uint8_t byte, code_page page)
{
    // Digits, blanks and punctuation below 0x80 are other, neither letter nor symbol.
    if (byte < 0x80) {
        const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        return letter ? char_class::ascii_letter : char_class::other;
    }
    const uint32_t cp = code_point_of(high_half(page)[byte - 0x80]);
    // The Cyrillic block: Windows-1251 0xC0 is D0 90, code point 0x410.
    if (cp >= 0x400 && cp <= 0x4FF)
        return char_class::cyrillic_letter;
    // Latin-1 letters and Latin Extended-A and -B, minus the multiplication and division signs;
    // Windows-1252 0xE9 is 0xE9 and 0x8A is 0x160, both letters.
    if (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7)
        return char_class::latin_letter;
    // Everything else beyond ASCII, such as quotes, dashes, the no-break space or the euro sign.
    return char_class::symbol;
}

// How plausibly a line reads in a code page, judged by what stands beside
// each byte beyond ASCII. An accented Latin letter belongs inside a word of
// ASCII letters ("Café", "Motörhead"); a Cyrillic letter beside Cyrillic
// letters ("Кино"). A Cyrillic letter touching an ASCII letter is Western
// text misread ("Cafй"), and a symbol is usually a letter of the other page
// misread; each costs a point. Cyrillic read as Western gives accented
// letters that touch no ASCII letter ("Êèíî"), which count nothing.
int plausibility(const std::string& line, code_page page)
{
    int score = 0;
    const size_t n = line.size();
    // Only bytes from 0x80 up are scored, each by its own class and the classes of its two
    // neighbours.
    const auto at = [&](size_t i) { return class_of(uint8_t(line[i]), page); };
    for (size_t i = 0; i < n; ++i) {
        if (uint8_t(line[i]) < 0x80)
            continue;
        // The start and end of the line count as other, not as letters.
        const char_class before = i > 0 ? at(i - 1) : char_class::other;
        const char_class after = i + 1 < n ? at(i + 1) : char_class::other;
        const auto beside = [&](char_class c) { return before == c || after == c; };
        switch (at(i)) {
        case char_class::symbol: --score; break;
        case char_class::latin_letter: score += beside(char_class::ascii_letter) ? 1 : 0; break;
        case char_class::cyrillic_letter:
            // An ASCII neighbour is checked first, so a Cyrillic letter between an ASCII letter
            // and a Cyrillic one still costs a point.
            score += beside(char_class::ascii_letter) ? -1 : beside(char_class::cyrillic_letter) ? 1 : 0;
            break;
        default: break;
        }
    }
    return score;
}

}  // namespace

// Example: "Café" with E9 scores +1 as Windows-1252 (é beside f) and -1 as Windows-1251 (й beside
// f). The Windows-1251 bytes of "Кино" score 0 as Western and +4 as Cyrillic, since each of the
// four letters has a Cyrillic neighbour.
code_page likelier_code_page(const std::vector<std::string>& lines)
{
    int western = 0;
    int cyrillic = 0;
    for (const std::string& line : lines) {
        western += plausibility(line, code_page::windows_1252);
        cyrillic += plausibility(line, code_page::windows_1251);
    }
    // Scores are summed over all lines; a tie, including text with no byte above 0x7F, picks
    // Windows-1251.
    return western > cyrillic ? code_page::windows_1252 : code_page::windows_1251;
}

// Stops at a NUL, after max_src bytes, or before the first character whose whole UTF-8 form would
// not fit with the terminator, so no character is ever split; dst is always terminated when
// dst_capacity is at least 1.
void code_page_to_utf8(code_page page, char* dst, int dst_capacity, const char* src, int max_src)
{
    if (dst_capacity < 1)
        return;
    const char* const* table = high_half(page);
    int out = 0;
    for (int i = 0; i < max_src && src[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(src[i]);
        const char* bytes = byte < 0x80 ? nullptr : table[byte - 0x80];
        const int n = bytes ? int(std::strlen(bytes)) : 1;
        // Example: with capacity 4 and source C0 C1, C0 needs 0 + 2 + 1 = 3 bytes and is written,
        // while C1 would need 5, so the result is D0 90 and the terminator.
        if (out + n + 1 > dst_capacity)
            break;
        if (bytes)
            std::memcpy(dst + out, bytes, n);
        else
            dst[out] = char(byte);
        out += n;
    }
    dst[out] = '\0';
}

void cp1251_to_utf8(char* dst, int dst_capacity, const char* src, int max_src)
{
    code_page_to_utf8(code_page::windows_1251, dst, dst_capacity, src, max_src);
}

// Source units are little-endian pairs; an odd last byte is ignored. On return, *dst_capacity
// holds the bytes written, with no terminator, and *src_bytes the bytes consumed; the result is -2
// when a high surrogate is followed by anything but a low one, else 0.
int utf16_to_utf8(uint8_t* dst, int* dst_capacity, const uint8_t* src, int* src_bytes)
{
    const int capacity = *dst_capacity;
    const int units = (*src_bytes & ~1) / 2;
    int written = 0;
    int unit = 0;
    int result = 0;
    auto unit_at = [src](int i) { return uint32_t(src[2 * i]) | uint32_t(src[2 * i + 1]) << 8; };

    // With less than 6 bytes of room nothing is converted, and both counts come back 0.
    if (units > 0 && capacity > 5) {
        while (unit < units) {
            uint32_t cp = unit_at(unit);
            int used = 1;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate in the last unit is left unconsumed, not rejected, with result
                // 0.
                if (unit + 1 >= units)
                    break;
                const uint32_t low = unit_at(unit + 1);
                if (low < 0xDC00 || low > 0xDFFF) {
                    result = -2;
                    break;
                }
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600, written as F0
                // 9F 98 80.
                cp = 0x10000 + ((cp & 0x3FF) << 10 | (low & 0x3FF));
                used = 2;
            }
            written += put_utf8(dst + written, cp);
            unit += used;
            // Looping only while at least 6 bytes stay free means the next character, at most 4
            // bytes, always fits.
            if (written + 5 >= capacity)
                break;
        }
    }
    *dst_capacity = written;
    *src_bytes = unit * 2;
    return result;
}

// Returns the length of the longest well-formed prefix. *cut_short is set only when that prefix
// ends at a sequence that is valid so far but runs into the end of the input: "ab\xD0" gives 2 and
// true, "ab\xD0A" gives 2 and false.
size_t utf8_valid_prefix(const char* src, size_t n, bool* cut_short)
{
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (cut_short)
        *cut_short = false;
    size_t i = 0;
    while (i < n) {
        const unsigned lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The second byte's range is what rules out overlong forms (E0, F0),
        // surrogates (ED) and code points past U+10FFFF (F4); C0, C1 and
        // F5..FF can only begin overlong or out-of-range forms.
        int extra;
        unsigned low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // C0, C1, F5..FF and stray continuation bytes (80..BF) end the prefix here.
            return i;
        }
        for (int k = 1; k <= extra; ++k) {
            // The end is checked before each continuation byte is read, so a truncated sequence is
            // told apart from a wrong byte.
            if (i + size_t(k) == n) {
                if (cut_short)
                    *cut_short = true;
                return i;
            }
            const unsigned b = s[i + size_t(k)];
            if (b < low || b > high)
                return i;
            // The narrowed range holds only for the first continuation byte; later ones take any
            // of 80..BF. Example: E0 80 80 stops at the E0, since 80 is below A0.
            low = 0x80, high = 0xBF;
        }
        i += size_t(extra) + 1;
    }
    return n;
}
