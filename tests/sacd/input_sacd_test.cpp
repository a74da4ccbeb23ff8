// The DSD backend in-process: formats, totals, DSD and PCM delivery,
// carry-over across calls, cue tables and titles, seeks and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/settings.hpp"
#include "dsd/dsdpcm_engine.hpp"
#include "dsd_open.hpp"
#include "core/media_input.hpp"
#include "library/cue_sheet.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/temp_dir.hpp"

namespace {

struct backend_session {
    temp_dir dir;
    std::string path;
    int opened = -1;
    audio_format_t format{};

    backend_session(const bytes_t& file, const char* name, int dsd_mode, int pcm_rate = 88200) {
        settings.dsd_mode = dsd_mode;
        settings.dsd_pcm_rate = pcm_rate;
        path = dir / name;
        write_file(path, file);
        opened = open_dsd(path.c_str());
        if (opened == 0) format = dsd_input().format();
    }
    // Reads in chunks of `chunk` bytes until -1; the padded tail of the last
    // delivery is dropped; *padding receives how many zero bytes it had.
    bytes_t read_all(int chunk, int* padding = nullptr) {
        bytes_t out;
        std::vector<uint8_t> buf(size_t(chunk), 0xEE);
        for (int guard = 0; guard < 1000000; ++guard) {
            const int got = dsd_input().read(buf.data(), chunk);
            if (got < 0) break;
            EXPECT_GT(got, 0);
            out.insert(out.end(), buf.begin(), buf.begin() + got);
            if (got < chunk) {
                if (padding) *padding = chunk - got;
                for (int i = got; i < chunk; ++i) EXPECT_EQ(buf[size_t(i)], 0) << "padding byte " << i;
            }
        }
        return out;
    }
};

// DoP and native DSD both leave the backend as the file's DSD bytes at the
// DSD rate: the device's packing is the playback's.
TEST(DsdBackend, DsdModesDeliverTheFileBytesAcrossCalls) {
    const int64_t per_channel = 4704 * 3 + 4100;  // padded last group, short last frame
    const bytes_t dsd = sdm_tone(2, 2822400, per_channel);
    dsf_options o;
    o.bits_per_sample = 1;
    for (int mode : {1, 2}) {
        for (const char* kind : {"dsf", "dff"}) {
            SCOPED_TRACE(testing::Message() << kind << " mode " << mode);
            const bool dsf = std::string(kind) == "dsf";
            backend_session s(dsf ? make_dsf(dsd, o) : make_dsdiff(dsd), std::string("a.").append(kind).c_str(),
                              mode);
            ASSERT_EQ(s.opened, 0);
            EXPECT_EQ(s.format.sample_rate, 2822400);
            EXPECT_EQ(s.format.channels, 2);
            EXPECT_EQ(s.format.bits_per_sample, 1);
            EXPECT_EQ(delivered_kind(), sample_kind_dsd);
            EXPECT_EQ(dsd_input().bitrate_kbps(), 5645.0f);
            EXPECT_EQ(dsd_input().read(nullptr, 0), 0);
            // A chunk size that divides no frame exercises the carry-over;
            // the short last frame is sound too.
            const bytes_t got = s.read_all(4 * 2 * 333 + 2);
            EXPECT_EQ(dsd_input().total_bytes(), int64_t(dsd.size()));
            EXPECT_TRUE(got == dsd) << got.size() << " bytes against " << dsd.size();
            uint8_t b[8];
            EXPECT_EQ(dsd_input().read(b, 8), -1);
        }
    }
}

TEST(DsdBackend, EveryDsdRateIsReportedAsItIs) {
    for (int rate : {2822400, 5644800, 11289600, 22579200}) {
        SCOPED_TRACE(rate);
        const int64_t per_channel = rate / 8 / 75 * 2 + 64;
        const bytes_t dsd = sdm_tone(2, rate, per_channel);
        dsf_options o;
        o.sample_rate = rate;
        for (int mode : {1, 2}) {
            backend_session s(make_dsf(dsd, o), "r.dsf", mode);
            ASSERT_EQ(s.opened, 0);
            EXPECT_EQ(s.format.sample_rate, rate);
            EXPECT_EQ(s.read_all(65536), dsd);
        }
    }
}

TEST(DsdBackend, OpenFailures) {
    const bytes_t stereo = sdm_tone(2, 2822400, 4704);
    dsf_options mono;
    mono.channels = 1;
    dsdiff_options mono_dff;
    mono_dff.channels = 1;
    dsf_options odd_rate;
    odd_rate.sample_rate = 3072000;  // 48 kHz family: no native DSD rate
    struct row {
        const char* name;
        bytes_t file;
        const char* file_name;
        int mode;
    };
    const std::vector<row> table = {
        {"mono dsf", make_dsf(sdm_tone(1, 2822400, 4704), mono), "m.dsf", 1},
        {"mono dff", make_dsdiff(sdm_tone(1, 2822400, 4704), mono_dff), "m.dff", 2},
        {"not a dsf", bytes_t(100, 7), "a.dsf", 1},
        {"native at an unknown rate", make_dsf(sdm_tone(2, 3072000, 4096), odd_rate), "o.dsf", 2},
    };
    for (const row& w : table) {
        SCOPED_TRACE(w.name);
        backend_session s(w.file, w.file_name, w.mode);
        EXPECT_EQ(s.opened, -1);
        EXPECT_EQ(delivered_kind(), 0);
    }
    {
        // A path longer than the 511 characters kept is refused, not cut:
        // here its first 511 characters name another playable file.
        temp_dir deep;
        std::string base = deep.path();
        while (base.size() < 300) {
            base += "/" + std::string(100, 'd');
            make_dirs(base);
        }
        const std::string cut = base + "/" + std::string(511 - base.size() - 5, 'f') + ".dsf";
        ASSERT_EQ(cut.size(), 511u);
        write_file(cut, make_dsf(stereo));
        make_dirs(cut + "x");
        const std::string full = cut + "x/a.dsf";
        write_file(full, make_dsf(stereo));
        settings.dsd_mode = 1;
        EXPECT_EQ(open_dsd(cut.c_str()), 0);
        EXPECT_EQ(open_dsd(full.c_str()), -1);
    }
}

TEST(DsdBackend, TitleLineAndCueTable) {
    const bytes_t dsd = sdm_tone(2, 2822400, 4704 * 10);
    {
        dsf_options o;
        o.id3 = make_id3_simple(4, "Song", "Band", "Record", "2020");
        backend_session s(make_dsf(dsd, o), "t.dsf", 1);
        ASSERT_EQ(s.opened, 0);
        EXPECT_EQ(title_line.get(), "2020   Band   Record - Song");
        dsf_options p;
        p.id3 = make_id3_simple(3, "Song", "", "", "");
        backend_session t(make_dsf(dsd, p), "t.dsf", 1);
        EXPECT_EQ(title_line.get(), "Song");
    }
    // 0.1333 s of audio in three tracks; the middle one untagged.
    const bytes_t longer = sdm_tone(2, 2822400, 4704 * 300);  // 4 s
    dsdiff_options o;
    o.markers = {dsdiff_track_start(0, 2822400), dsdiff_track_start(1.5, 2822400), dsdiff_track_start(2.25, 2822400)};
    o.id3_tags = {make_id3_simple(3, "Opening", "Ensemble", "Suite", "1999")};
    backend_session s(make_dsdiff(longer, o), "c.dff", 1);
    ASSERT_EQ(s.opened, 0);
    EXPECT_EQ(title_line.get(), "1999   Ensemble   Suite");
    EXPECT_EQ(dsd_input().length_seconds(), 4.0);
    cue_sheet = cue_sheet_t{};
    s.opened = open_dsd(s.path.c_str());
    ASSERT_EQ(s.opened, 0);
    EXPECT_EQ(cue_sheet.performer, "Ensemble");
    EXPECT_EQ(cue_sheet.title, "Suite");
    ASSERT_EQ(cue_sheet.track_names.size(), 3u);
    EXPECT_EQ(cue_sheet.track_names[0], "Opening");
    EXPECT_EQ(cue_sheet.track_names[1], "Track 02");
    EXPECT_EQ(cue_sheet.track_names[2], "Track 03");
    ASSERT_EQ(cue_sheet.cue_track_starts.size(), 3u);
    // To the nearest cue frame: 112.5 and 168.75 frames.
    EXPECT_EQ(cue_sheet.cue_track_starts[1], 113);
    EXPECT_EQ(cue_sheet.cue_track_starts[2], 169);
}

TEST(DsdBackend, SeekLandsOnTheFrameAtThatTime) {
    const int64_t per_channel = 352800 * 5 / 2;  // 2.5 s
    const bytes_t dsd = sdm_tone(2, 2822400, per_channel);
    for (int mode : {1, 2}) {
        for (const char* name : {"s.dsf", "s.dff"}) {
            SCOPED_TRACE(testing::Message() << name << " mode " << mode);
            const bytes_t file = name[2] == 'd' && name[3] == 's' ? make_dsf(dsd) : make_dsdiff(dsd);
            backend_session s(file, name, mode);
            ASSERT_EQ(s.opened, 0);
            // The length to the millisecond: in whole seconds, a seek into
            // the last part of a second was refused as beyond the end.
            EXPECT_EQ(dsd_input().length_seconds(), 2.5);
            uint8_t buf[1001];
            ASSERT_EQ(dsd_input().read(buf, 1001), 1001);  // leaves carry-over behind
            EXPECT_TRUE(dsd_input().seek(352800).ok());  // one second of DSD64 bytes
            bytes_t got(4096);
            ASSERT_EQ(dsd_input().read(got.data(), 4096), 4096);
            // Both to the byte of every channel at that time: one second in.
            const size_t at = 352800 * 2;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), dsd.begin() + at));
        }
    }
}

TEST(DsdBackend, MultichannelAndFastSourcesGoToPcm) {
    struct row {
        const char* name;
        int channels;
        int rate;
        int mode;
    };
    for (const row& w : {row{"6ch DoP", 6, 2822400, 1}, row{"6ch native", 6, 2822400, 2},
                         row{"DSD1024 DoP", 2, 45158400, 1}, row{"DSD1024 native", 2, 45158400, 2}}) {
        SCOPED_TRACE(w.name);
        dsf_options o;
        o.channels = w.channels;
        o.sample_rate = w.rate;
        backend_session s(make_dsf(sdm_tone(w.channels, w.rate, 4096), o), "p.dsf", w.mode, 88200);
        ASSERT_EQ(s.opened, 0);
        EXPECT_EQ(delivered_kind(), sample_kind_s32);
        EXPECT_EQ(s.format.sample_rate, 88200);
        EXPECT_EQ(s.format.bits_per_sample, 24);
        EXPECT_EQ(s.format.channels, w.channels);
    }
}

}  // namespace

namespace {

// Power of one frequency in a channel of interleaved samples (Goertzel).
double tone_power(const std::vector<double>& pcm, int channels, int channel, int rate, double hz, size_t skip) {
    const double w = 2 * M_PI * hz / rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    size_t n = 0;
    for (size_t i = skip * channels + channel; i < pcm.size(); i += channels, ++n) {
        const double s0 = pcm[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return n ? (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(n) * n) : 0.0;
}

// 32-bit PCM words in full-scale units.
std::vector<double> as_samples(const bytes_t& b) {
    std::vector<double> f(b.size() / 4);
    for (size_t i = 0; i < f.size(); ++i) {
        int32_t w;
        std::memcpy(&w, &b[4 * i], 4);
        f[i] = w / 2147483648.0;
    }
    return f;
}

// PCM conversion keeps each channel's tone where it was: channel c of the
// fixture carries 1 kHz x (c + 1).
void expect_tones(const std::vector<double>& pcm, int channels, int rate) {
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        const double own = tone_power(pcm, channels, c, rate, 1000.0 * (c + 1), size_t(rate / 100));
        const double other = tone_power(pcm, channels, c, rate, 1000.0 * (c + 1) + 1700.0, size_t(rate / 100));
        EXPECT_GT(own, 0.01);
        EXPECT_GT(own, 100 * other);
    }
}

TEST(DsdBackend, PcmModeConvertsEachChannel) {
    const bytes_t dsd = sdm_tone(2, 2822400, 4704 * 20);
    backend_session s(make_dsf(dsd), "p.dsf", 0, 88200);
    ASSERT_EQ(s.opened, 0);
    EXPECT_EQ(delivered_kind(), sample_kind_s32);
    EXPECT_EQ(s.format.sample_rate, 88200);
    const bytes_t out = s.read_all(4096 * 8);
    EXPECT_EQ(int64_t(out.size()), dsd_input().total_bytes());
    expect_tones(as_samples(out), 2, 88200);
}

// A six-channel DSD512 frame (225792 bytes) is kept as the filter history for
// the next file; the stereo DSD64 file after it must neither overflow nor be
// fed a frame of the wrong shape.
TEST(DsdBackend, SavedFrameHoldsTheLargestFrameAcrossOpens) {
    dsf_options big;
    big.channels = 6;
    big.sample_rate = 22579200;
    const bytes_t big_dsd = sdm_tone(6, 22579200, 37632 * 2);
    {
        backend_session s(make_dsf(big_dsd, big), "big.dsf", 1, 88200);
        ASSERT_EQ(s.opened, 0);
        EXPECT_EQ(delivered_kind(), sample_kind_s32);
        const bytes_t out = s.read_all(6 * 4 * 1000);
        EXPECT_EQ(int64_t(out.size()), dsd_input().total_bytes());
    }
    backend_session s(make_dsf(sdm_tone(2, 2822400, 4704 * 20)), "small.dsf", 0, 88200);
    ASSERT_EQ(s.opened, 0);
    expect_tones(as_samples(s.read_all(4096)), 2, 88200);
}

// DST-coded DSDIFF: frames from the test encoder come back as the DSD they
// were made from, through the eight-slot decoder, with and without an index.
TEST(DsdBackend, DstSourceDecodesToTheOriginalDsd) {
    const int frames = 24;
    const bytes_t dsd = sdm_tone(2, 2822400, 4704 * frames);
    dst_test::stream_format format;
    dsdiff_options o;
    // Every fifth frame stored uncoded: one byte longer than its audio.
    for (int f = 0; f < frames; ++f)
        o.dst_frames.push_back(f % 5 == 2 ? dst_test::plain_frame(format, &dsd[size_t(f) * 9408])
                                          : dst_test::encode_frame({}, format, &dsd[size_t(f) * 9408]));
    ASSERT_EQ(o.dst_frames[2].size(), 9409u);
    for (bool dsti : {false, true}) {
        SCOPED_TRACE(dsti);
        o.dsti = dsti;
        o.dstc = dsti;
        backend_session n(make_dsdiff({}, o), "d.dff", 2);
        ASSERT_EQ(n.opened, 0);
        EXPECT_EQ(n.read_all(3000), dsd);
        // With the index a seek lands on frame 12 exactly.
        if (dsti) {
            EXPECT_TRUE(dsd_input().seek(352800 * 160 / 1000).ok());  // 160 ms
            bytes_t got(9408);
            ASSERT_EQ(dsd_input().read(got.data(), int(got.size())), int(got.size()));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), dsd.begin() + 12 * 9408));
        }
    }
}


// PCM goes to the caller's buffer in batches of frames where it has room,
// through one frame made aside where it has not: whatever the caller's
// chunks (one word, odd byte counts that leave later words unaligned, a
// frame exactly, many frames), the bytes are those of the engine fed one
// frame per call. Sources: a DSF whose last frame is short, and DST coded
// three-channel DSDIFF (frames from the decoder's slots, a worker per channel).
TEST(DsdBackend, PcmIsTheEnginesFrameByFrameOutputWhateverTheChunks) {
    struct source {
        const char* name;
        int channels;
        bytes_t file;
        bytes_t dsd;
    };
    std::vector<source> sources;
    {
        const bytes_t dsd = sdm_tone(2, 2822400, 4704 * 19 + 1000);
        sources.push_back({"short_end.dsf", 2, make_dsf(dsd), dsd});
    }
    {
        const int frames = 11;
        const bytes_t dsd = sdm_tone(3, 2822400, 4704 * frames);
        dst_test::stream_format format{3, 64};
        dsdiff_options o;
        o.channels = 3;
        for (int f = 0; f < frames; ++f)
            o.dst_frames.push_back(dst_test::encode_frame({}, format, &dsd[size_t(f) * 3 * 4704]));
        sources.push_back({"three.dff", 3, make_dsdiff({}, o), dsd});
    }
    for (const source& src : sources) {
        SCOPED_TRACE(src.name);
        dsdpcm_engine_t engine;
        engine.set_gain(4.0f);
        ASSERT_GE(engine.init(src.channels, 75, 2822400, 44100, DSDPCM_MULTISTAGE, true, nullptr, 0, false), 0);
        const size_t frame = size_t(src.channels) * 4704;
        std::vector<int32_t> pcm(size_t(src.channels) * 588);
        bytes_t expected;
        for (size_t at = 0; at < src.dsd.size(); at += frame) {
            const int n = int(std::min(frame, src.dsd.size() - at));
            const int m = engine.convert(&src.dsd[at], n, pcm.data());
            const auto* b = reinterpret_cast<const uint8_t*>(pcm.data());
            expected.insert(expected.end(), b, b + size_t(m) * sizeof(int32_t));
        }
        for (const int chunk : {4, 1001, 588 * 4 * src.channels, 32768, 1 << 20}) {
            SCOPED_TRACE(chunk);
            backend_session s(src.file, src.name, 0, 44100);
            ASSERT_EQ(s.opened, 0);
            const bytes_t out = s.read_all(chunk);
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_TRUE(out == expected);
        }
    }
}

}  // namespace
