// What the input tests share: reading an input to its end, fixtures made by
// shell commands.
#include "input_reading.hpp"

#include <algorithm>
#include <stdexcept>


bytes_t read_until_end(media_input& in, const std::vector<int>& chunk_sizes)
{
    bytes_t all;
    std::vector<uint8_t> chunk;
    for (size_t i = 0;; ++i) {
        // Sizes repeat in turn: with {4097, 1} the reads ask for 4097, 1, 4097, 1 and so on bytes
        // until the input ends.
        const int want = chunk_sizes[i % chunk_sizes.size()];
        chunk.assign(size_t(want), 0);
        const int got = in.read(chunk.data(), want);
        // A negative count ends the input, and every earlier read is already appended.
        if (got < 0)
            break;
        if (got == 0 || got > want)
            throw std::runtime_error("read returned " + std::to_string(got) + " for " + std::to_string(want));
        // Only the first `got` bytes are taken; the rest of the chunk is zero fill from the
        // assign.
        all.insert(all.end(), chunk.begin(), chunk.begin() + got);
    }
    return all;
}

const std::vector<int>& unaligned_chunks()
{
    static const std::vector<int> sizes{4097, 1, 333, 65539, 7, 12345};
    return sizes;
}

void make_fixture(const std::string& command)
{
    // The parentheses make the redirection cover a whole list such as "cd x && ffmpeg ...", so
    // only the exit status is seen.
    if (run_command("(" + command + ") >/dev/null 2>&1") != 0)
        throw std::runtime_error("fixture command failed: " + command);
}

long long find_bytes(const bytes_t& hay, const bytes_t& needle)
{
    const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    // For example, needle {2,3} in {1,2,3} gives 1, and an empty needle gives 0.
    return it == hay.end() ? -1 : it - hay.begin();
}
