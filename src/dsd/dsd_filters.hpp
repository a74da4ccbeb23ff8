#pragma once

// Integer FIR tables of the DSD to PCM converters, symmetric, each summing to
// its scale so that DC passes at unity gain. Frequencies below are fractions
// of the filter's own input rate.
//   fir80  (scale 2^28): first stage decimating by 8; -3 dB at 0.049
//   fir641 (scale 2^31): direct filter decimating by 8 to 64; -3 dB at 0.0098
//   hb39, hb151, hb151_high (scale 2^31): half-band filters by 2, centre 2^30,
//     every second coefficient zero; hb39 flat to 0.1175 and below -172 dB
//     from 0.3825; hb151 -3 dB at 0.2465, below -90 dB from 0.2695;
//     hb151_high as flat, -72 dB from 0.2695 and below -161 dB from 0.387
// All come from tools/design_dsd_filters.py.
namespace dsd_filters {

constexpr double scale28 = 1.0 / 268435456.0;    // 2^-28
constexpr double scale31 = 1.0 / 2147483648.0;   // 2^-31

extern const double fir80[80];
extern const double fir641[641];
extern const double hb39[39];
extern const double hb151[151];
extern const double hb151_high[151];

}  // namespace dsd_filters
