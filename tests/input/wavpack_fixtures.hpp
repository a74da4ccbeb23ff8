#pragma once
// WavPack fixtures made with the wavpack tool, and the wvunpack oracle.
#include <string>
#include <vector>

#include "support/files.hpp"

// Packs a file the wavpack tool can read (WAV, DSF) into `wv`, adding tags
// given as "name=value" (a value "@file" takes the text of a file).
void wavpack_pack(const std::string& source, const std::string& wv, const std::vector<std::string>& tags = {});

// wvunpack's raw decode: PCM as stored (16-bit, packed 24-bit, float, ...),
// DSD as bytes interleaved by channel, earliest bit in the MSB.
bytes_t wvunpack_raw(const std::string& wv);

// A WAV file of the given samples, interleaved: 16-, 24- or 32-bit integers,
// or (float_samples) 32-bit IEEE floats.
void write_wav(const std::string& path, int channels, int rate, int bits, const std::vector<double>& samples,
               bool float_samples = false);

// A rising tone per channel (channel c a little higher than c - 1), amplitude
// relative to full scale.
std::vector<double> test_tones(int channels, int rate, int frames, double amplitude = 0.5);

// A WavPack DSD64 file of `bytes_per_channel` sigma-delta tone bytes per
// channel, made from a DSF file.
std::string make_dsd_wavpack(const std::string& dir, const std::string& name, int channels, int bytes_per_channel);
