#pragma once
// What the input tests share: reading an input to its end, chunk sizes
// that cut frames apart, fixtures made by shell commands.
#include <string>
#include <vector>

#include "opened_file.hpp"
#include "support/files.hpp"

// Everything `in` delivers until it reports -1, read in the given chunk
// sizes in turn (sizes that cut frames apart); a read of 0 bytes or of more
// than asked is a fault.
bytes_t read_until_end(media_input& in, const std::vector<int>& chunk_sizes);

// Chunk sizes that align with no frame of 2, 4, 6 or 8 bytes.
const std::vector<int>& unaligned_chunks();

// Runs a shell command that makes a fixture; throws with the command when it fails.
void make_fixture(const std::string& command);

// Decimal position of `needle` in `hay`, or -1.
long long find_bytes(const bytes_t& hay, const bytes_t& needle);
