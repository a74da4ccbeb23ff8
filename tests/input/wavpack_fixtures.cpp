#include "wavpack_fixtures.hpp"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "input_reading.hpp"

void wavpack_pack(const std::string& source, const std::string& wv, const std::vector<std::string>& tags)
{
    std::string cmd = "wavpack -q -y";
    for (const std::string& t : tags)
        cmd += " -w " + shell_quote(t);
    make_fixture(cmd + " " + shell_quote(source) + " -o " + shell_quote(wv));
}

bytes_t wvunpack_raw(const std::string& wv)
{
    const std::string raw = wv + ".raw";
    make_fixture("wvunpack -q -y --raw " + shell_quote(wv) + " -o " + shell_quote(raw));
    return read_file(raw);
}

namespace {

void put_le(bytes_t& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void put_id(bytes_t& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(id[i]));
}

}  // namespace

void write_wav(const std::string& path, int channels, int rate, int bits, const std::vector<double>& samples,
               bool float_samples)
{
    bytes_t data;
    for (double s : samples) {
        if (float_samples) {
            const float f = float(s);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            put_le(data, u, 4);
        } else {
            const double full = std::ldexp(1.0, bits - 1);
            const auto v = int64_t(std::lround(std::max(-full, std::min(full - 1, s * full))));
            put_le(data, uint64_t(v), bits / 8);
        }
    }
    const int block = channels * bits / 8;
    bytes_t out;
    put_id(out, "RIFF");
    put_le(out, 36 + data.size(), 4);
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put_le(out, 16, 4);
    put_le(out, float_samples ? 3 : 1, 2);
    put_le(out, uint64_t(channels), 2);
    put_le(out, uint64_t(rate), 4);
    put_le(out, uint64_t(rate) * uint64_t(block), 4);
    put_le(out, uint64_t(block), 2);
    put_le(out, uint64_t(bits), 2);
    put_id(out, "data");
    put_le(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    write_file(path, out);
}

std::vector<double> test_tones(int channels, int rate, int frames, double amplitude)
{
    std::vector<double> s;
    s.reserve(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c)
            s.push_back(amplitude * std::sin(2 * M_PI * (300.0 + 100.0 * c + 150.0 * t) * t));
    }
    return s;
}

bytes_t dsd_tones(int channels, int bytes_per_channel)
{
    const double rate = 2822400.0;
    bytes_t out(size_t(bytes_per_channel) * channels);
    for (int c = 0; c < channels; ++c) {
        double i1 = 0, i2 = 0, y = 1;
        for (int64_t n = 0; n < int64_t(bytes_per_channel) * 8; ++n) {
            const double x = 0.5 * std::sin(2 * M_PI * 1000.0 * (c + 1) * double(n) / rate);
            i1 += x - y;
            i2 += i1 - y;
            y = i2 >= 0 ? 1.0 : -1.0;
            uint8_t& byte = out[size_t(n / 8) * channels + c];
            if (y > 0)
                byte = uint8_t(byte | (0x80 >> (n % 8)));
        }
    }
    return out;
}

void write_dsf(const std::string& path, int channels, int rate, const bytes_t& dsd)
{
    // Sony DSF: "DSD " and "fmt " chunks, then the data in blocks of 4096
    // bytes per channel, channel after channel, the last block zero-padded.
    constexpr size_t block = 4096;
    const size_t per_channel = dsd.size() / size_t(channels);
    const size_t blocks = (per_channel + block - 1) / block;
    bytes_t data(blocks * block * size_t(channels), 0);
    for (size_t i = 0; i < per_channel; ++i)
        for (int c = 0; c < channels; ++c)
            data[(i / block * size_t(channels) + size_t(c)) * block + i % block] = dsd[i * size_t(channels) + size_t(c)];
    bytes_t out;
    put_id(out, "DSD ");
    put_le(out, 28, 8);
    put_le(out, 28 + 52 + 12 + data.size(), 8);
    put_le(out, 0, 8);
    put_id(out, "fmt ");
    put_le(out, 52, 8);
    put_le(out, 1, 4);  // version
    put_le(out, 0, 4);  // raw DSD
    const int channel_types[] = {0, 1, 2, 3, 4, 6, 7};
    put_le(out, uint64_t(channels <= 6 ? channel_types[channels] : 0), 4);
    put_le(out, uint64_t(channels), 4);
    put_le(out, uint64_t(rate), 4);
    put_le(out, 8, 4);  // MSB first
    put_le(out, per_channel * 8, 8);
    put_le(out, block, 4);
    put_le(out, 0, 4);
    put_id(out, "data");
    put_le(out, 12 + data.size(), 8);
    out.insert(out.end(), data.begin(), data.end());
    write_file(path, out);
}
