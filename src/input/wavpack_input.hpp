#pragma once
// The WavPack input: integer and float PCM, and WavPack DSD delivered as DSD
// bytes (for DoP or native DSD, packed by the playback) or converted to PCM
// as DSF and DSDIFF are.
#include <memory>
#include <string>

#include "core/media_input.hpp"

// Opens WavPack files. It keeps the file whose embedded cue sheet was taken
// last, and the one area its inputs unpack into, so that reading allocates
// nothing.
class wavpack_source final : public input_source {
public:
    wavpack_source();
    ~wavpack_source() override;
    opened_input open(const char* path, const input_request& request) override;

private:
    std::unique_ptr<int32_t[]> unpack_area_;
    std::string last_cue_path_;
};
