// The reference encoder's DST files, read where the shared fixtures sit.
#include "support/reference_dst.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

// DSDIFF (DSD Interchange File Format 1.5): chunks of a 4-byte ID and a
// 64-bit big-endian size, padded to even length; FRM8 and PROP hold chunks.

namespace {

// Reads n bytes at `at` as one big-endian number, throwing rather than reading past the end; the
// bytes 00 00 01 02 with n = 4 give 258.
uint64_t be(const bytes_t& b, size_t at, int n)
{
    if (at + size_t(n) > b.size())
        throw std::runtime_error("reference DST fixture: truncated chunk");
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[at + size_t(i)];
    return v;
}

struct chunk {
    std::string id;
    size_t body;
    size_t size;
};

// The chunks in [from, to).
std::vector<chunk> chunks(const bytes_t& b, size_t from, size_t to)
{
    std::vector<chunk> out;
    // Each chunk needs its 4-byte ID and 8-byte size before its body can be read, so a tail
    // shorter than 12 bytes is ignored.
    while (from + 12 <= to) {
        const size_t size = size_t(be(b, from + 4, 8));
        if (from + 12 + size > to)
            throw std::runtime_error("reference DST fixture: chunk past its container");
        out.push_back({std::string(b.begin() + long(from), b.begin() + long(from) + 4), from + 12, size});
        // An odd size has a pad byte after the body: a 5-byte body moves `from` on by 12 + 5 + 1 =
        // 18.
        from += 12 + size + (size & 1);
    }
    return out;
}

// The file's chunks inside FRM8 (after the form type) and inside PROP (after "SND ").
std::vector<chunk> form_chunks(const bytes_t& b)
{
    std::vector<chunk> all;
    // The FRM8 size at bytes 4..11 counts from byte 12, so the form ends at size + 12; its chunks
    // begin at 16, after the 4-byte form type.
    for (const chunk& c : chunks(b, 16, size_t(be(b, 4, 8)) + 12)) {
        all.push_back(c);
        // PROP's body opens with its 4-byte property type, so its own chunks begin at body + 4 and
        // are listed right after PROP itself.
        if (c.id == "PROP")
            for (const chunk& p : chunks(b, c.body + 4, c.body + c.size))
                all.push_back(p);
    }
    return all;
}

// Returns null only when either file is absent; files that are present but lack rate, channels,
// frames or DSD data throw instead.
std::unique_ptr<reference_dst> load()
{
    const std::string dir = reference_dst_dir();
    auto r = std::make_unique<reference_dst>();
    r->coded_path = dir + "/reference_dst128_stereo.dff";
    r->input_path = dir + "/reference_dst128_stereo.input.dff";
    if (!file_exists(r->coded_path) || !file_exists(r->input_path))
        return nullptr;
    const bytes_t coded = read_file(r->coded_path);
    // The DSTF frames sit one level down, inside the DST chunk, so that chunk is split again;
    // chunks with other IDs are passed over.
    for (const chunk& c : form_chunks(coded)) {
        if (c.id == "FS  ")
            r->sample_rate = int(be(coded, c.body, 4));
        else if (c.id == "CHNL")
            r->channels = int(be(coded, c.body, 2));
        else if (c.id == "DST ")
            for (const chunk& f : chunks(coded, c.body, c.body + c.size))
                if (f.id == "DSTF")
                    r->frames.emplace_back(coded.begin() + long(f.body), coded.begin() + long(f.body + f.size));
    }
    const bytes_t input = read_file(r->input_path);
    for (const chunk& c : form_chunks(input))
        if (c.id == "DSD ")
            r->dsd.assign(input.begin() + long(c.body), input.begin() + long(c.body + c.size));
    if (r->channels == 0 || r->sample_rate == 0 || r->frames.empty() || r->dsd.empty())
        throw std::runtime_error("reference DST fixture: not the DSDIFF files expected in " + dir);
    return r;
}

}  // namespace

std::string reference_dst_dir()
{
    return TESSALY_SHARED_FIXTURES "/dst";
}

const reference_dst* load_reference_dst()
{
    // A function-local static, so the files are read once, on the first call, and every later call
    // returns the same pointer, null included.
    static const std::unique_ptr<reference_dst> r = load();
    return r.get();
}
