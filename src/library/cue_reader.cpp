// Reading a cue sheet's text in whatever encoding it was written.
#include "library/cue_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/owned_fd.hpp"
#include "library/text_encoding.hpp"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

enum class cue_encoding { utf16_le, utf16_be, utf8_bom, undecided };

// Only a whole UTF-8 mark counts: EF BB alone is also the start of
// Windows-1251 text ("\xEF\xBB" is "п»"), and such a file must not lose its
// third byte and be taken as UTF-8 unchecked. EF BB BF as Windows-1251
// ("п»ї") is no plausible start of a sheet, so the mark wins there.
cue_encoding detect_encoding(const uint8_t* head, size_t n)
{
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE)
        return cue_encoding::utf16_le;
    if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF)
        return cue_encoding::utf16_be;
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        return cue_encoding::utf8_bom;
    return cue_encoding::undecided;
}

std::string utf16_line_to_utf8(const std::vector<uint8_t>& units)
{
    uint8_t out[cue_line_limit + 1];
    int written = int(sizeof out);
    int consumed = int(units.size());
    // A bad surrogate ends the line where it stands; what came before is kept.
    utf16_to_utf8(out, &written, units.data(), &consumed);
    return std::string(reinterpret_cast<const char*>(out), size_t(written));
}

// UTF-16 after the byte order mark: lines end at U+000A, a U+000D right
// before it is dropped. Units are kept little-endian for the converter; a
// line is cut at what its UTF-8 form can hold.
void read_utf16_lines(std::FILE* f, bool big_endian, std::vector<std::string>& lines)
{
    std::vector<uint8_t> units;
    bool any = false;
    uint8_t pair[2];
    while (std::fread(pair, 1, 2, f) == 2) {
        const uint8_t lo = big_endian ? pair[1] : pair[0];
        const uint8_t hi = big_endian ? pair[0] : pair[1];
        any = true;
        if (lo == 0x0A && hi == 0) {
            if (units.size() >= 2 && units[units.size() - 2] == 0x0D && units.back() == 0)
                units.resize(units.size() - 2);
            lines.push_back(utf16_line_to_utf8(units));
            units.clear();
            any = false;
        } else if (units.size() < 2 * (cue_line_limit + 1)) {
            units.push_back(lo);
            units.push_back(hi);
        }
    }
    if (any)
        lines.push_back(utf16_line_to_utf8(units));
}

// Byte lines; false once a line was longer than the limit (its first
// cue_line_limit bytes are kept and nothing after it is read).
bool read_byte_line(std::FILE* f, std::string& line, bool& got)
{
    line.clear();
    got = false;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        got = true;
        if (c == '\n')
            return true;
        if (line.size() == cue_line_limit)
            return false;
        line.push_back(char(c));
    }
    return true;
}

// Lines as stored, a trailing carriage return removed. cut tells whether the
// last one was cut at the line limit.
std::vector<std::string> read_byte_lines(std::FILE* f, bool& cut)
{
    std::vector<std::string> lines;
    std::string line;
    bool got = false;
    cut = false;
    for (;;) {
        const bool more = read_byte_line(f, line, got);
        if (!got)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (!more) {
            cut = true;
            break;
        }
    }
    return lines;
}

// A line cut at the limit may end inside a character; that part is dropped
// so that no line ends in half a character.
void drop_cut_character(std::string& line)
{
    bool cut_short = false;
    const size_t whole = utf8_valid_prefix(line.data(), line.size(), &cut_short);
    if (cut_short)
        line.resize(whole);
}

// Text without a mark is UTF-8 when every byte read forms well-formed UTF-8
// (a character cut by the line limit aside) and at least one character is
// not ASCII; pure ASCII reads the same either way. Windows-1251 Cyrillic is
// practically never well-formed UTF-8: its letters are C0..FF, all lead
// bytes or invalid ones, and a letter is almost always followed by another
// letter, never by the continuation byte (80..BF) a lead byte needs.
bool is_utf8_text(const std::vector<std::string>& lines, bool cut)
{
    bool non_ascii = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        bool cut_short = false;
        const size_t whole = utf8_valid_prefix(line.data(), line.size(), &cut_short);
        if (whole < line.size() && !(cut_short && cut && i + 1 == lines.size()))
            return false;
        non_ascii = non_ascii || std::any_of(line.begin(), line.end(), [](char c) { return uint8_t(c) >= 0x80; });
    }
    return non_ascii;
}

}  // namespace

std::vector<std::string> read_cue_lines(const char* path, std::string* refusal)
{
    // Not blocking, so that a FIFO is refused instead of waited on for ever.
    const owned_fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return {};
    const auto refuse = [refusal](const char* why) {
        if (refusal)
            *refusal = why;
        return std::vector<std::string>{};
    };
    if (!S_ISREG(st.st_mode))
        return refuse("not a regular file");
    // Held to the limit while reading too: the file may grow meanwhile.
    std::string bytes(cue_file_limit + 1, '\0');
    size_t got = 0;
    if (uint64_t(st.st_size) <= cue_file_limit) {
        ssize_t n = 0;
        while (got < bytes.size() && (n = ::read(fd.get(), bytes.data() + got, bytes.size() - got)) > 0)
            got += size_t(n);
    }
    if (uint64_t(st.st_size) > cue_file_limit || got > cue_file_limit)
        return refuse("a cue sheet larger than 1 MiB is not read");
    if (got == 0)
        return {};
    file_ptr f(fmemopen(bytes.data(), got, "rb"));
    return f ? read_cue_lines(f.get()) : std::vector<std::string>{};
}

std::vector<std::string> read_cue_lines(std::FILE* file)
{
    std::vector<std::string> lines;
    uint8_t head[4] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    const cue_encoding encoding = detect_encoding(head, n);
    bool cut = false;
    switch (encoding) {
    case cue_encoding::utf16_le:
    case cue_encoding::utf16_be:
        std::fseek(file, 2, SEEK_SET);
        read_utf16_lines(file, encoding == cue_encoding::utf16_be, lines);
        break;
    case cue_encoding::utf8_bom:
        std::fseek(file, 3, SEEK_SET);
        lines = read_byte_lines(file, cut);
        if (cut)
            drop_cut_character(lines.back());
        break;
    case cue_encoding::undecided:
        std::rewind(file);
        lines = read_byte_lines(file, cut);
        if (is_utf8_text(lines, cut)) {
            if (cut)
                drop_cut_character(lines.back());
            break;
        }
        {
            const code_page page = likelier_code_page(lines);
            for (std::string& line : lines) {
                char out[cue_line_limit + 1];
                code_page_to_utf8(page, out, int(sizeof out), line.c_str(), int(line.size()));
                line = out;
            }
        }
        break;
    }
    return lines;
}

std::vector<std::string> split_embedded_cue_text(const char* text, size_t capacity)
{
    std::vector<std::string> lines;
    const size_t length = strnlen(text, capacity);
    size_t start = 0;
    while (start < length) {
        const char* end = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        const size_t stop = end ? size_t(end - text) : length;
        std::string line(text + start, std::min(stop - start, cue_line_limit));
        // A carriage return left in a line would move the cursor back to
        // the start of the line when the album line is printed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = stop + 1;
    }
    return lines;
}
