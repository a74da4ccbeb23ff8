// Text of a disc image: album texts, track texts by item type, genre names.
#include <algorithm>
#include <cstring>

#include "sacd/sacd_disc_tables.hpp"

const char* const sacd_genre_names[sacd_genre_count] = {
    "Not used", "Not defined", "Adult Contemporary", "Alternative Rock", "Children's Music",
    "Classical", "Contemporary Christian", "Country", "Dance", "Easy Listening",
    "Erotic", "Folk", "Gospel", "Hip Hop", "Jazz",
    "Latin", "Musical", "New Age", "Opera", "Operetta",
    "Pop Music", "RAP", "Reggae", "Rock Music", "Rhythm & Blues",
    "Sound Effects", "Sound Track", "Spoken Word", "World Music", "Blues",
};

namespace {
constexpr size_t sector_bytes = sacd_disc_t::logical_sector;
}

std::string sacd_sector_text(const uint8_t* data, size_t size, size_t offset)
{
    if (offset == 0 || offset >= size)
        return {};
    const void* end = std::memchr(data + offset, 0, size - offset);
    if (!end)
        return {};
    return std::string(reinterpret_cast<const char*>(data + offset),
                       static_cast<const uint8_t*>(end) - (data + offset));
}

void sacd_parse_album_texts(const uint8_t* sector, std::array<std::string, 16>& texts)
{
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = sacd_sector_text(sector, sector_bytes, sacd_be16(sector + 16 + 2 * i));
}

int sacd_disc_t::text_slot(int type)
{
    if (type >= 1 && type <= 7)
        return type - 1;
    if (type >= 0x81 && type <= 0x87)
        return 7 + (type - 0x81);
    return -1;
}

namespace {

// Item list of one track: count at byte 0, items from byte 4. An item is its
// type, one unused byte and a NUL-terminated text; the next item begins at
// the first non-zero byte after the terminator (texts are padded). A list
// that runs off the sector ends where it leaves it.
void parse_item_list(const uint8_t* sector, size_t list, sacd_track_record& track)
{
    const int items = sector[list];
    size_t pos = list + 4;
    for (int i = 0; i < items; ++i) {
        if (pos + 2 >= sector_bytes)
            return;
        const int type = sector[pos];
        const size_t text = pos + 2;
        const void* nul = std::memchr(sector + text, 0, sector_bytes - text);
        if (!nul)
            return;
        const size_t end = static_cast<const uint8_t*>(nul) - sector;
        const int slot = sacd_disc_t::text_slot(type);
        if (slot >= 0 && end > text)
            track.texts[slot].assign(reinterpret_cast<const char*>(sector + text), end - text);
        pos = end + 1;
        while (pos < sector_bytes && sector[pos] == 0)
            ++pos;
    }
}

}  // namespace

void sacd_parse_track_texts(const uint8_t* sector, std::vector<sacd_track_record>& tracks)
{
    for (size_t k = 0; k < tracks.size(); ++k) {
        const size_t list = sacd_be16(sector + 8 + 2 * k);
        if (list != 0 && list < sector_bytes)
            parse_item_list(sector, list, tracks[k]);
    }
}

void sacd_parse_genres(const uint8_t* two_sectors, std::vector<sacd_track_record>& tracks)
{
    // 3072 + 4 x 255 stays inside the two sectors.
    for (size_t k = 0; k < tracks.size(); ++k) {
        const uint8_t* entry = two_sectors + 3072 + 4 * k;
        tracks[k].genre_table = entry[0];
        tracks[k].genre_index = entry[3];
    }
}

namespace {

template <size_t N>
void put(char (&field)[N], const std::string& text)
{
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

template <size_t N>
void put_number(char (&field)[N], unsigned value)
{
    put(field, std::to_string(value));
}

}  // namespace

void sacd_disc_t::get_track_info(unsigned index, track_info_t* out)
{
    if (!out)
        return;
    const sacd_area_record* a = area(area_two_channel);
    unsigned k = index;
    if (!a || k >= a->tracks.size()) {
        k -= a ? unsigned(a->tracks.size()) : 0;
        a = area(area_multichannel);
        if (!a || k >= a->tracks.size())
            return;
    }
    const sacd_track_record& track = a->tracks[k];
    put_number(out->track_number, k + 1);
    put_number(out->track_count, unsigned(a->tracks.size()));
    if (album_set_size_ > 1) {
        if (album_sequence_ != 0)
            put_number(out->disc_number, album_sequence_);
        put_number(out->disc_count, album_set_size_);
    }
    if (disc_year_ != 0)
        put_number(out->date, disc_year_);
    put(out->album, album_texts_[0]);
    put(out->artist, album_texts_[1]);
    // Types 1 to 7 sit in slots 0 to 6.
    put(out->title, track.texts[0]);
    const std::pair<char (*)[256], int> optional[] = {
        {&out->composer, 4}, {&out->performer, 2}, {&out->message, 6}};
    for (const auto& [field, type] : optional)
        if (!track.texts[type - 1].empty())
            put(*field, track.texts[type - 1]);
    // Only the general table has names; an index past it leaves the field as is.
    if (track.genre_table == 1 && track.genre_index != 0 && track.genre_index < sacd_genre_count)
        put(out->genre, sacd_genre_names[track.genre_index]);
}
