#pragma once

// Integer FIR tables of the DSD to PCM converters, symmetric, each summing to
// its scale so that DC passes at unity gain. Frequencies below are fractions
// of the filter's own input rate.
//   fir80  (scale 2^28): first stage decimating by 8; -3 dB at 0.049
//   fir160 (scale 2^28): first stage decimating by 16; -3 dB at 0.0248
//   fir641 (scale 2^31): direct filter decimating by 8 to 64; -3 dB at 0.0098
//   hb27, hb151 (scale 2^31): half-band decimators by 2, centre 2^30, every
//     second coefficient zero; -3 dB at 0.231 and about 0.246
// fir80, fir160, fir641 and hb151 come from tools/design_dsd_filters.py.
namespace dsd_filters {

constexpr double scale28 = 1.0 / 268435456.0;    // 2^-28
constexpr double scale31 = 1.0 / 2147483648.0;   // 2^-31

extern const double fir80[80];
extern const double fir160[160];
extern const double fir641[641];
extern const double hb27[27];
extern const double hb151[151];

}  // namespace dsd_filters
