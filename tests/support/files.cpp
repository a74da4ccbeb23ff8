// Files, commands and decodes the tests make and read.
#include "support/files.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// A missing or unreadable file yields an empty vector rather than an error, because the stream
// then produces no characters.
bytes_t read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes are copied unchanged, with no newline translation, since read_file opens in binary
// mode.
std::string read_text(const std::string& path)
{
    const bytes_t b = read_file(path);
    return std::string(b.begin(), b.end());
}

// The file is truncated first, and only the stream state after the single write is checked, so a
// failure to open or to write both throw with the path.
void write_file(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text)
{
    write_file(path, text.data(), text.size());
}

void write_file(const std::string& path, const bytes_t& data)
{
    write_file(path, data.data(), data.size());
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool file_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path)
{
    std::filesystem::create_directories(path);
}

// Each embedded single quote becomes '\'' (close the quote, an escaped quote, reopen it): it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Output is drained to the end even when it is not wanted, so the child never blocks on a full
// pipe; -1 means popen failed or the child ended by a signal.
int run_command(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output)
            output->append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only the first audio stream is decoded, to raw samples on standard output; format serves as both
// the output format and the pcm_ codec suffix, e.g. "s16le" gives -f s16le -c:a pcm_s16le.
bytes_t ffmpeg_decode(const std::string& path, const std::string& format)
{
    std::string raw;
    const std::string cmd = "ffmpeg -v error -nostdin -i " + shell_quote(path) + " -map 0:a:0 -f " + format +
                            " -c:a pcm_" + format + " -";
    if (run_command(cmd, &raw) != 0)
        throw std::runtime_error("ffmpeg could not decode " + path);
    return bytes_t(raw.begin(), raw.end());
}

// Returns 32-bit little-endian samples: each 16-bit sample gets two zero low bytes, so 34 12
// (0x1234) becomes 00 00 34 12 (0x12340000); an odd trailing byte is dropped by the loop bound.
bytes_t make_tone_flac(const std::string& path, double seconds, int frequency, int channels, int rate)
{
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=" + std::to_string(frequency) +
                            ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                            "' -ac " + std::to_string(channels) + " -c:a flac -sample_fmt s16 -y " + shell_quote(path);
    if (run_command(cmd) != 0)
        throw std::runtime_error("ffmpeg could not make " + path);
    const bytes_t s16 = ffmpeg_decode(path, "s16le");
    bytes_t out;
    out.reserve(s16.size() * 2);
    for (size_t i = 0; i + 1 < s16.size(); i += 2)
        out.insert(out.end(), {0, 0, s16[i], s16[i + 1]});
    return out;
}
