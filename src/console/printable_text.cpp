#include "console/printable_text.hpp"

#include <algorithm>
#include <cstdint>

#include "library/text_encoding.hpp"

std::string printable(std::string_view text)
{
    constexpr char replacement = '?';
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = uint8_t(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out.push_back(replacement);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out.push_back(char(byte));
            ++i;
            continue;
        }
        // One character beyond ASCII, if the bytes here form one: U+0080..
        // U+009F are C2 80..C2 9F. A byte that begins no character is taken
        // alone; on an 8-bit terminal 80..9F are the C1 controls themselves.
        const size_t n = std::min<size_t>(4, text.size() - i);
        const size_t whole = utf8_valid_prefix(text.data() + i, n);
        if (whole == 0) {
            out.push_back(byte < 0xA0 ? replacement : char(byte));
            ++i;
            continue;
        }
        const size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (byte == 0xC2 && uint8_t(text[i + 1]) < 0xA0)
            out.push_back(replacement);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}
