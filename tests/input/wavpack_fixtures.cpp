// WavPack fixtures made with the wavpack tool, and the wvunpack oracle.
#include "wavpack_fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "input_reading.hpp"
#include "support/dsd_writers.hpp"
#include "support/wav_writer.hpp"

// Builds one wavpack command line: -q keeps it quiet and -y overwrites an existing output without
// asking. Each tag becomes its own -w argument, and every path and tag is quoted, so spaces or
// quotes in them stay inside one argument.
void wavpack_pack(const std::string& source, const std::string& wv, const std::vector<std::string>& tags)
{
    std::string cmd = "wavpack -q -y";
    for (const std::string& t : tags)
        cmd += " -w " + shell_quote(t);
    make_fixture(cmd + " " + shell_quote(source) + " -o " + shell_quote(wv));
}

// The raw decode goes to a fixed sibling name (`x.wv` gives `x.wv.raw`), so decoding the same file
// again overwrites it. --raw leaves out any header, so the returned bytes are samples only.
bytes_t wvunpack_raw(const std::string& wv)
{
    const std::string raw = wv + ".raw";
    make_fixture("wvunpack -q -y --raw " + shell_quote(wv) + " -o " + shell_quote(raw));
    return read_file(raw);
}

void write_wav(const std::string& path, int channels, int rate, int bits, const std::vector<double>& samples,
               bool float_samples)
{
    wav_layout l;
    l.channels = channels;
    l.rate = rate;
    l.valid_bits = l.container_bits = bits;
    l.is_float = float_samples;
    write_file(path, make_wav(l, samples));
}

// Samples are interleaved frame by frame. The frequency term grows with time: at t = 1 s, channel
// 1 has 300 + 100 + 150 = 550 as the factor of t.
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

// Only the channel count departs from the default DSF options; the tone is made at their default
// sample rate, then packed beside the DSF under the same name.
std::string make_dsd_wavpack(const std::string& dir, const std::string& name, int channels, int bytes_per_channel)
{
    dsf_options options;
    options.channels = channels;
    const std::string dsf = dir + "/" + name + ".dsf";
    const std::string wv = dir + "/" + name + ".wv";
    write_file(dsf, make_dsf(sdm_tone(channels, options.sample_rate, bytes_per_channel), options));
    wavpack_pack(dsf, wv);
    return wv;
}
