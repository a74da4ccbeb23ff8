#pragma once
// A DST file from an encoder independent of this project (the ISO/IEC
// 14496-5 reference encoder) and the plain DSDIFF it was made from, read
// where the shared fixtures sit beside the project: never copied into it.
#include <string>
#include <vector>

#include "support/files.hpp"

struct reference_dst {
    std::string coded_path;  // DST-compressed DSDIFF
    std::string input_path;  // the plain DSDIFF fed to the encoder
    int channels = 0;
    int sample_rate = 0;
    std::vector<bytes_t> frames;  // the DSTF chunks' contents, in order
    bytes_t dsd;                  // the input's DSD chunk: what decoding must give
};

// Null when the shared fixtures are not there (a test then skips and says
// where it looked).
const reference_dst* load_reference_dst();
std::string reference_dst_dir();
