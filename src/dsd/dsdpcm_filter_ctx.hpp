#pragma once
// The filter tables the converters of one engine share.
#include <cstddef>
#include <cstdint>
#include <memory>

// Lookup tables shared by all converters of one engine. The direct byte
// table holds the gain; fir80's integer table and the half-band arrays do
// not, so a gain change frees only the former. Tables are built on first use by a converter's init (all on one
// thread, before any conversion) and only read while converting.
struct dsdpcm_filter_ctx_t {
    std::unique_ptr<int32_t[]> fir80_quads;  // 13 rows of quad_row_words, see make_quad_table
    std::unique_ptr<double[]> direct_table;  // G x 256: fir641 x gain x 2^-31, or user FIR x gain
    std::unique_ptr<double[]> hb39_coefs;    // half-band taps, see make_halfband_coefs
    std::unique_ptr<double[]> hb151_coefs;
    std::unique_ptr<double[]> hb151_high_coefs;
    std::unique_ptr<double[]> hb151_up_coefs;  // interpolating, see make_interpolator_coefs
    std::unique_ptr<double[]> hb39_up_coefs;
    const double* user_fir = nullptr;  // not owned
    int user_fir_length = 0;
    bool direct_table_stale = false;
    float gain_db = 0.0f;
    double gain = 1.0;

    void free_byte_tables();
    void free_all();
};

// Byte lookup table of a first-stage filter h[0..taps-1] (h[0] meets the
// newest bit): G = ceil(taps / 8) groups of 256 partial sums, group 0 the
// oldest byte of the window. Bit j of group g meets h[taps-1-8g-(7-j)]; in a
// last, partial group the low bits meet nothing. A set bit counts +1, a clear
// bit -1.
std::unique_ptr<double[]> make_byte_table(const double* h, int taps, double scale);

// The byte table of an integer filter decimating by 8 (one byte per
// output), laid out for four neighbouring outputs at once. Output k's window
// is bytes w[k .. k+G-1] (group g = w[k+g]), so byte w[k+j] meets group j - i
// of output k + i; entry [j][v] holds those four partial sums:
//   Q[j][v][i] = T[j-i][v] for 0 <= j-i < G, else 0, j = 0 .. G+2,
// T as in make_byte_table without scale. Integers: the sums of a window are
// exact (every |sum| <= the sum of |h|, below 2^31 for fir80). Row j starts
// at j x quad_row_words: 256 entries and one cache line more, so that the
// rows' entries for one byte value (a modulator's idle pattern repeats one
// across the whole window) fall in different sets of the first-level cache,
// not all in the one set a 4 KiB stride would give them.
constexpr size_t quad_row_words = 256 * 4 + 16;
std::unique_ptr<int32_t[]> make_quad_table(const double* h, int taps);

// Half-band decimator taps in polyphase form. For a half-band filter of L
// taps (L = 4k + 3, centre (L-1)/2 odd) only the even-indexed taps and the
// centre are non-zero, so
//   y[m] = sum_{j=0}^{(L-1)/2} h[2j] x[2m-2j]  +  h[(L-1)/2] x[2m-(L-1)/2].
// The array holds the (L+1)/2 even taps oldest-first (h[L-1], h[L-3], ...,
// h[0]) followed by the centre tap, all x 2^-31.
std::unique_ptr<double[]> make_halfband_coefs(const double* h, int taps);

// The same even taps for interpolation by 2, where they alone make every
// second output: divided by their own sum, so that a constant comes out of
// both output phases alike (the odd phase passes the input through exactly)
// and no image of the music's low end appears at the output's half rate.
// The centre entry is 0.
std::unique_ptr<double[]> make_interpolator_coefs(const double* h, int taps);
