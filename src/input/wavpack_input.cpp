// The WavPack input: integer and float PCM, and WavPack DSD delivered as DSD
// bytes (the playback packs them as DoP or native DSD) or as PCM. In PCM the
// DSD bytes go through the same conversion as DSF and DSDIFF
// (dsdpcm_engine_t, at the chosen rate and gain), so a listener hears no
// change of level or rate between DSD containers. Reads go through the
// source's one unpack area in chunks, so reading allocates nothing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsd/dsdpcm_engine.hpp"
#include "input/wavpack_input.hpp"
#include "input/wavpack_owner.hpp"
#include "input/wavpack_samples.hpp"

namespace {

constexpr int chunk_frames = 25'088;
// The longest embedded cue sheet read, its terminator included.
constexpr int embedded_cue_capacity = 32768;
constexpr int max_channels = 8;
// Native DSD unpacks four bytes per delivered frame: the largest chunk.
constexpr int unpack_capacity = chunk_frames * max_channels * 4;
// DSD to PCM: frames of 1/75 s, as DSDIFF and SACD carry them.
constexpr int dsd_frame_rate = 75;

std::string tag(WavpackContext* wpc, const char* item, int size)
{
    std::vector<char> value(size_t(size) + 1, '\0');
    const int n = WavpackGetTagItem(wpc, item, value.data(), size + 1);
    return n > 0 ? std::string(value.data()) : std::string();
}

// year - artist - album - title, each part only when present; empty without a title.
std::string read_title(WavpackContext* wpc)
{
    const std::string title = tag(wpc, "title", 127);
    if (title.empty())
        return {};
    std::string line;
    for (const std::string& part : {tag(wpc, "year", 15), tag(wpc, "artist", 127), tag(wpc, "album", 127)})
        if (!part.empty())
            line += part + " - ";
    return line + title;
}

// WavPack names each channel: identities 1 to 18 are the WAVE mask's bits
// (the mask's channels first, in bit order), others the file's own
// identities beyond the mask, 0xFF none.
channel_layout read_speakers(WavpackContext* wpc, int channels)
{
    unsigned char ids[max_channels + 1] = {};
    WavpackGetChannelIdentities(wpc, ids);
    channel_layout l;
    l.channels = channels;
    for (int c = 0; c < channels; ++c)
        l.at[c] = ids[c] >= 1 && ids[c] <= wave_mask_speakers ? speaker_of_wave_bit(ids[c] - 1) : speaker::unknown;
    return l;
}

bool is_dsd(WavpackContext* wpc)
{
    return WavpackGetBitsPerSample(wpc) == 8 && (WavpackGetQualifyMode(wpc) & QMODE_DSD_AUDIO);
}

class wavpack_input final : public media_input {
public:
    explicit wavpack_input(int32_t* unpack_area) : unpack_buffer_(unpack_area) {}

    // Opens the file with the carrier rule's choice for its DSD; the
    // embedded cue sheet's text when `cue_path` names another file (which it
    // then becomes), and the title line, into `out`.
    status open(const char* path, const input_request& request, std::string& cue_path, opened_input& out);

    audio_format_t format() const override;
    int read(uint8_t* dst, int length) override;
    status seek(int64_t frame) override;
    double length_seconds() const override { return library_rate_ ? double(num_samples_) / library_rate_ : 0.0; }
    int64_t total_bytes() const override { return num_samples_ / rate_divisor_ * frame_bytes_; }
    float bitrate_kbps() const override { return bitrate_kbps_; }

private:
    int unpack(int samples_per_channel);
    int unpack_frames(int n, uint8_t* dst);
    bool start_conversion(int requested_rate);
    int take_pending(uint8_t* dst, int frames);
    int unpack_unit_aside(uint8_t* dst, int frames);

    int32_t* unpack_buffer_;   // the source's, unpack_capacity values
    wavpack_ptr context_;      // null once the data has ended
    int channels_ = 2;
    int bits_per_sample_ = 0;  // valid bits, as the file states them
    int container_bytes_ = 4;  // what the library's values are sized to
    wavpack_delivery delivery_ = wavpack_delivery::s32;
    channel_layout speakers_;  // from the channel mask and identities
    int sample_rate_ = 0;      // reported to the player
    int rate_divisor_ = 1;     // library samples (DSD: bytes per channel) per delivered frame
    int frame_bytes_ = 0;
    bool dsd_source_ = false;  // a WavPack DSD file, however it is delivered
    bool dsd_bytes_ = false;   // DSD delivered as DSD (the playback packs it)
    int64_t num_samples_ = 0;
    uint32_t library_rate_ = 0;
    float bitrate_kbps_ = 0;
    std::unique_ptr<dsdpcm_engine_t> engine_;  // DSD delivered as PCM
    std::vector<int32_t> pending_;  // one converter unit of frames
    int pending_at_ = 0;            // frames
    int pending_frames_ = 0;
};

// Library samples per channel in the buffer; the count that came back.
int wavpack_input::unpack(int samples_per_channel)
{
    return int(WavpackUnpackSamples(context_.get(), unpack_buffer_, uint32_t(samples_per_channel)));
}

// Up to n frames into dst; returns the frames delivered.
int wavpack_input::unpack_frames(int n, uint8_t* dst)
{
    const int ch = channels_;
    if (dsd_bytes_) {
        const int got = unpack(n);
        pack_dsd_bytes(unpack_buffer_, got * ch, dst);
        return got;
    }
    if (engine_) {
        // Whole output samples of DSD bytes; each byte lands at or before
        // the word it came from, so they are packed in place.
        const int bytes = unpack(n * rate_divisor_) / rate_divisor_ * rate_divisor_;
        auto* dsd = reinterpret_cast<uint8_t*>(unpack_buffer_);
        pack_dsd_bytes(unpack_buffer_, bytes * ch, dsd);
        return std::max(engine_->convert(dsd, bytes * ch, reinterpret_cast<int32_t*>(dst)), 0) / ch;
    }
    const int frames = unpack(n);
    convert_pcm(unpack_buffer_, frames * ch, container_bytes_, delivery_, dst);
    return frames;
}

// DSD as PCM at the rate the request asks for; false when no converter fits.
bool wavpack_input::start_conversion(int requested_rate)
{
    const int dsd_rate = int(library_rate_ * 8);
    const int rate = dsd_conversion_rate(dsd_rate, requested_rate);
    if (rate == 0 || dsd_rate % (8 * dsd_frame_rate) != 0)
        return false;
    engine_ = std::make_unique<dsdpcm_engine_t>();
    engine_->set_gain(dsd_conversion_gain_db);
    if (engine_->init(channels_, dsd_frame_rate, dsd_rate, rate, DSDPCM_MULTISTAGE, true, nullptr, 0, false) != 0)
        return false;
    rate_divisor_ = dsd_rate / rate / 8;
    pending_.assign(size_t(engine_->unit_bytes() / rate_divisor_) * size_t(channels_), 0);
    pending_at_ = pending_frames_ = 0;
    sample_rate_ = rate;
    bits_per_sample_ = 24;
    delivery_ = wavpack_delivery::s32;
    return true;
}

status wavpack_input::open(const char* path, const input_request& request, std::string& cue_path, opened_input& out)
{
    wavpack_ptr wpc = open_wavpack(path, OPEN_TAGS | OPEN_DSD_NATIVE);
    if (!wpc)
        return status::failure(fault::unreadable);
    // The embedded cue sheet, handed on only when the file differs from the
    // last one whose sheet was: replaying a file leaves a sheet loaded
    // meanwhile alone.
    if (std::string text = tag(wpc.get(), "cuesheet", embedded_cue_capacity - 1); !text.empty() && cue_path != path) {
        cue_path = path;
        out.cue_text = std::move(text);
    }
    const int channels = WavpackGetNumChannels(wpc.get());
    const bool dsd = is_dsd(wpc.get());
    if (channels < 1 || channels > max_channels)
        return status::failure(fault::unreadable);

    channels_ = channels;
    speakers_ = read_speakers(wpc.get(), channels);
    bits_per_sample_ = WavpackGetBitsPerSample(wpc.get());
    library_rate_ = WavpackGetSampleRate(wpc.get());
    num_samples_ = WavpackGetNumSamples64(wpc.get());
    dsd_source_ = dsd;
    // The library counts DSD in bytes per channel: the bit rate is 8 times
    // that. DSD leaves as the carrier rule says.
    const std::optional<dsd_carrier> carrier =
        dsd ? carrier_for(request.plan, channels, int64_t(library_rate_) * 8) : dsd_carrier::pcm;
    if (!carrier)
        return status::failure(fault::unreadable);
    dsd_bytes_ = dsd && *carrier != dsd_carrier::pcm;
    sample_rate_ = dsd_bytes_ ? int(library_rate_ * 8) : int(library_rate_);
    container_bytes_ = std::clamp(WavpackGetBytesPerSample(wpc.get()), 1, 4);
    delivery_ = dsd_bytes_ ? wavpack_delivery::dsd
                           : delivery_for(container_bytes_, (WavpackGetMode(wpc.get()) & MODE_FLOAT) != 0);
    if (dsd && !dsd_bytes_ && !start_conversion(request.plan.dsd_pcm_rate))
        return status::failure(fault::unreadable);
    frame_bytes_ = channels * delivered_bytes(delivery_);
    bitrate_kbps_ = float(WavpackGetAverageBitrate(wpc.get(), 0) / 1000.0);
    out.title = read_title(wpc.get());
    context_ = std::move(wpc);
    return {};
}

// Converted DSD is made a whole number of the converter's units at a time
// (engine unit_bytes: up to 4 output frames); what a read does not take of
// a last unit waits here for the next read.
int wavpack_input::take_pending(uint8_t* dst, int frames)
{
    const int n = std::min(frames, pending_frames_);
    std::memcpy(dst, pending_.data() + size_t(pending_at_) * size_t(channels_), size_t(n) * size_t(frame_bytes_));
    pending_at_ += n;
    pending_frames_ -= n;
    return n;
}

// Frames of a converted unit into `pending_`, then as many as fit into dst.
int wavpack_input::unpack_unit_aside(uint8_t* dst, int frames)
{
    const int unit = int(pending_.size()) / channels_;
    pending_at_ = 0;
    pending_frames_ = unpack_frames(unit, reinterpret_cast<uint8_t*>(pending_.data()));
    if (pending_frames_ < unit)
        context_.reset();
    return take_pending(dst, frames);
}

int wavpack_input::read(uint8_t* dst, int length)
{
    if (length <= 0)
        return 0;
    int frames = length / frame_bytes_;
    int total = 0;
    if (engine_) {
        const int taken = take_pending(dst, frames);
        total += taken * frame_bytes_;
        dst += taken * frame_bytes_;
        frames -= taken;
    }
    const int unit = engine_ ? int(pending_.size()) / channels_ : 1;
    while (frames > 0 && context_) {
        // Converted DSD unpacks rate_divisor_ bytes of each channel per frame.
        int chunk = std::min(frames, engine_ ? unpack_capacity / (channels_ * rate_divisor_) : chunk_frames);
        chunk -= chunk % unit;
        if (chunk == 0) {
            total += unpack_unit_aside(dst, frames) * frame_bytes_;
            break;
        }
        const int got = unpack_frames(chunk, dst);
        total += got * frame_bytes_;
        dst += got * frame_bytes_;
        frames -= got;
        if (got < chunk) {
            context_.reset();
            break;
        }
    }
    return total > 0 ? total : -1;
}

status wavpack_input::seek(int64_t frame)
{
    if (!context_)
        return status::failure(fault::seek_impossible, 0, "the stream has ended");
    // The converter starts again from DSD silence at the new place.
    pending_frames_ = 0;
    if (engine_)
        engine_->init(channels_, dsd_frame_rate, int(library_rate_ * 8), sample_rate_, DSDPCM_MULTISTAGE, true,
                      nullptr, 0, false);
    // A delivered frame is `rate_divisor_` library samples.
    if (!WavpackSeekSample64(context_.get(), std::clamp<int64_t>(frame * rate_divisor_, 0, num_samples_))) {
        // The library leaves a context whose seek failed unusable: the
        // stream ends here.
        context_.reset();
        return status::failure(fault::seek_failed);
    }
    return {};
}

audio_format_t wavpack_input::format() const
{
    audio_format_t f;
    f.sample_rate = sample_rate_;
    f.channels = channels_;
    f.sample_kind = sample_kind_of(delivery_);
    f.bits_per_sample = dsd_bytes_ ? 1 : bits_per_sample_;
    // The library counts DSD in bytes per channel (and its PCM from DSD at
    // that same rate): the bit rate is 8 times that.
    f.dsd_rate = dsd_source_ ? int32_t(library_rate_ * 8) : 0;
    f.speakers = speakers_;
    return f;
}

}  // namespace

wavpack_source::wavpack_source() : unpack_area_(new int32_t[unpack_capacity]) {}

wavpack_source::~wavpack_source() = default;

opened_input wavpack_source::open(const char* path, const input_request& request)
{
    opened_input opened;
    auto input = std::make_unique<wavpack_input>(unpack_area_.get());
    opened.failure = input->open(path, request, last_cue_path_, opened);
    if (opened.failure.ok())
        opened.input = std::move(input);
    return opened;
}
