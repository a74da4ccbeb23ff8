// Disc image tables: sector layout, master TOC, area TOCs and track lists.
#include "sacd/sacd_disc.hpp"

#include <algorithm>
#include <cstring>

#include "sacd/reader_factory.hpp"
#include "sacd/sacd_disc_tables.hpp"

sacd_reader_t* make_sacd_disc_reader() { return new sacd_disc_t; }

namespace {

constexpr size_t sector_bytes = sacd_disc_t::logical_sector;

bool has_signature(const uint8_t* sector, const char* signature)
{
    return std::memcmp(sector, signature, 8) == 0;
}

bool version_supported(const uint8_t* sector) { return sector[8] <= 1 && sector[9] <= 20; }

// "SACDTRL1": start sectors at 8 + 4k, lengths in sectors at 1028 + 4k.
void parse_track_list_1(const uint8_t* sector, std::vector<sacd_track_record>& tracks)
{
    for (size_t k = 0; k < tracks.size(); ++k) {
        tracks[k].start_sector = sacd_be32(sector + 8 + 4 * k);
        tracks[k].length_sectors = sacd_be32(sector + 1028 + 4 * k);
    }
}

// "SACDTRL2": start times at 8 + 4k, durations at 1028 + 4k.
void parse_track_list_2(const uint8_t* sector, std::vector<sacd_track_record>& tracks)
{
    for (size_t k = 0; k < tracks.size(); ++k) {
        tracks[k].start_s = sacd_msf_seconds(sector + 8 + 4 * k);
        tracks[k].duration_s = sacd_msf_seconds(sector + 1028 + 4 * k);
    }
}

// Track starts must lie in the area's audio, in order; the last track may
// not end past it. Anything else is a damaged table, which would send the
// reader to sectors of another area or into an endless stream.
bool track_starts_valid(sacd_area_record& area)
{
    if (area.track_area_start > area.track_area_end)
        return false;
    uint32_t previous = area.track_area_start;
    for (const sacd_track_record& t : area.tracks) {
        if (t.start_sector < previous || t.start_sector > area.track_area_end)
            return false;
        previous = t.start_sector;
    }
    return true;
}

// The area's audio as far as the image holds it: a table may claim an area
// end far past the file (a truncated image, or a damaged one claiming
// billions of sectors). Tracks that start past the image are dropped; the
// last one kept ends with the image at the latest.
void hold_area_to_image(sacd_area_record& area, uint64_t image_sectors)
{
    if (area.track_area_start >= image_sectors) {
        area.tracks.clear();
        return;
    }
    area.track_area_end = uint32_t(std::min<uint64_t>(area.track_area_end, image_sectors - 1));
    while (!area.tracks.empty() && area.tracks.back().start_sector > area.track_area_end)
        area.tracks.pop_back();
    if (!area.tracks.empty()) {
        sacd_track_record& last = area.tracks.back();
        const uint64_t room = uint64_t(area.track_area_end) + 1 - last.start_sector;
        last.length_sectors = uint32_t(std::min<uint64_t>(last.length_sectors, room));
    }
}

}  // namespace

sacd_disc_t::~sacd_disc_t() { close(); }

bool sacd_disc_t::close()
{
    album_set_size_ = album_sequence_ = disc_year_ = 0;
    album_texts_ = {};
    areas_ = {};
    two_channel_index_ = multichannel_index_ = -1;
    area_count_ = 0;
    current_area_ = area_all;
    current_dst_ = false;
    selected_ = false;
    track_start_ = track_length_ = end_sector_ = current_sector_ = 0;
    sector_.clear();
    sector_.shrink_to_fit();
    asm_ = {};
    return true;
}

bool sacd_disc_t::read_sectors(uint32_t first, uint32_t count, std::vector<uint8_t>& out)
{
    // One sector at a time, growing the buffer only by what was really read:
    // a damaged length cannot make the reader allocate more than the image holds.
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t n = uint64_t(first) + i;
        const int64_t at = sector_size_ == raw_sector ? int64_t(n * raw_sector + raw_data_offset)
                                                      : int64_t(n * logical_sector);
        if (!media_->seek(at, 0))
            return false;
        out.resize(out.size() + sector_bytes);
        if (media_->read(out.data() + out.size() - sector_bytes, int(sector_bytes)) != int(sector_bytes))
            return false;
    }
    return true;
}

bool sacd_disc_t::open(sacd_media_t* media, uint32_t)
{
    close();
    media_ = media;
    sector_size_ = 0;
    if (!media_)
        return false;
    const auto probe = [&](int64_t at) {
        char signature[8];
        return media_->seek(at, 0) && media_->read(signature, 8) == 8 &&
               std::memcmp(signature, "SACDMTOC", 8) == 0;
    };
    if (probe(int64_t(master_toc_sector) * logical_sector))
        sector_size_ = logical_sector;
    if (probe(int64_t(master_toc_sector) * raw_sector + raw_data_offset))
        sector_size_ = raw_sector;
    media_->seek(0, 0);
    if (sector_size_ == 0 || !read_master_toc()) {
        close();
        sector_size_ = 0;
        return false;
    }
    return true;
}

bool sacd_disc_t::read_master_toc()
{
    std::vector<uint8_t> toc;
    if (!read_sectors(master_toc_sector, master_toc_sectors, toc))
        return false;
    const uint8_t* master = toc.data();
    if (!has_signature(master, "SACDMTOC") || !version_supported(master))
        return false;
    for (int i = 1; i <= 8; ++i)
        if (!has_signature(master + i * sector_bytes, "SACDText"))
            return false;
    if (!has_signature(master + 9 * sector_bytes, "SACD_Man"))
        return false;

    album_set_size_ = sacd_be16(master + 16);
    album_sequence_ = sacd_be16(master + 18);
    disc_year_ = sacd_be16(master + 120);
    sacd_parse_album_texts(master + sector_bytes, album_texts_);

    const uint32_t starts[2] = {sacd_be32(master + 64), sacd_be32(master + 72)};
    const uint16_t lengths[2] = {sacd_be16(master + 84), sacd_be16(master + 86)};
    const int64_t image_bytes = std::max<int64_t>(media_->get_size() - data_offset(), 0);
    const uint64_t image_sectors = uint64_t(image_bytes) / uint64_t(sector_size_);
    std::vector<uint8_t> table;
    for (int i = 0; i < 2; ++i) {
        if (starts[i] == 0 || lengths[i] == 0 || !read_sectors(starts[i], lengths[i], table))
            continue;
        sacd_area_record& area = areas_[i];
        if (!parse_area(table, area)) {
            area = {};
            continue;
        }
        const bool had_tracks = !area.tracks.empty();
        hold_area_to_image(area, image_sectors);
        if (had_tracks && area.tracks.empty()) {
            area = {};
            continue;
        }
        ++area_count_;
        if (area.channels == 2 && area.loudspeaker == 0)
            two_channel_index_ = i;
        else
            multichannel_index_ = i;
    }
    return true;
}

bool sacd_disc_t::parse_area(const std::vector<uint8_t>& table, sacd_area_record& area)
{
    const uint8_t* toc = table.data();
    if (!has_signature(toc, "TWOCHTOC") && !has_signature(toc, "MULCHTOC"))
        return false;
    if (!version_supported(toc))
        return false;
    area.dst = (toc[21] & 0x0f) == 0;
    area.channels = toc[32];
    if (area.channels < 1 || area.channels > max_dsd_channels)
        return false;
    area.loudspeaker = toc[33] & 0x1f;
    area.track_area_start = sacd_be32(toc + 72);
    area.track_area_end = sacd_be32(toc + 76);
    area.tracks.assign(toc[69], sacd_track_record{});

    // The table's own length may claim more sectors than the master TOC gave
    // and were read; the walk stays within both.
    const size_t sectors = std::min<size_t>(sacd_be16(toc + 10), table.size() / sector_bytes);
    bool have_list_1 = false, have_list_2 = false, have_text = false;
    for (size_t s = 1; s < sectors;) {
        const uint8_t* sector = toc + s * sector_bytes;
        if (has_signature(sector, "SACDTTxt")) {
            if (!have_text)
                sacd_parse_track_texts(sector, area.tracks);
            have_text = true;
            s += 1;
        } else if (has_signature(sector, "SACD_IGL")) {
            if (s + 2 > sectors)
                break;
            sacd_parse_genres(sector, area.tracks);
            s += 2;
        } else if (has_signature(sector, "SACD_ACC")) {
            s += 32;
        } else if (has_signature(sector, "SACDTRL1")) {
            parse_track_list_1(sector, area.tracks);
            have_list_1 = true;
            s += 1;
        } else if (has_signature(sector, "SACDTRL2")) {
            parse_track_list_2(sector, area.tracks);
            have_list_2 = true;
            s += 1;
        } else {
            break;
        }
    }
    // Without both track lists no track can be placed or timed.
    if (!area.tracks.empty() && (!have_list_1 || !have_list_2))
        return false;
    return track_starts_valid(area);
}

const sacd_area_record* sacd_disc_t::area(int id) const
{
    const int index = id == area_two_channel    ? two_channel_index_
                      : id == area_multichannel ? multichannel_index_
                                                : -1;
    return index < 0 ? nullptr : &areas_[index];
}

int sacd_disc_t::get_track_count(int id)
{
    const sacd_area_record* a = area(id);
    return a ? int(a->tracks.size()) : 0;
}

void sacd_disc_t::set_area(int id)
{
    const sacd_area_record* a = area(id);
    current_area_ = a ? id : area_all;
    current_dst_ = a && a->dst;
}

int sacd_disc_t::get_channels()
{
    const sacd_area_record* a = current_area();
    return a ? a->channels : 0;
}

int sacd_disc_t::get_loudspeaker_config()
{
    const sacd_area_record* a = current_area();
    return a ? a->loudspeaker : 0;
}

// The first track includes the time before it; the last lasts its stored
// duration (plus that lead-in when it is also the first).
double sacd_disc_t::track_span_seconds(const sacd_area_record& a, unsigned k)
{
    const size_t n = a.tracks.size();
    if (k >= n)
        return 0.0;
    const double from = k == 0 ? 0.0 : a.tracks[k].start_s;
    if (k + 1 < n)
        return a.tracks[k + 1].start_s - from;
    return a.tracks[k].duration_s + (k == 0 ? a.tracks[0].start_s : 0.0);
}

double sacd_disc_t::get_track_duration(unsigned index)
{
    const sacd_area_record* a = current_area();
    return a ? track_span_seconds(*a, index) : 0.0;
}

double sacd_disc_t::get_duration()
{
    return selected_ ? get_track_duration(selected_track_) : 0.0;
}
