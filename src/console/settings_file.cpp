// config.dat and path.txt: the settings record as little-endian integers, read
// and written whole.
#include "console/settings_file.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "console/display.hpp"
#include "console/page_memory.hpp"
#include "core/stored_file.hpp"

namespace {

// Every field in file order as a run of 32-bit words: page_top is twenty of
// them, every other field one. A short file fills whole fields only.
struct field_ref {
    void* data;
    int words;
};

template <class S>
auto field_list(S& s)
{
    return std::array<field_ref, 17>{{
        {(void*)&s.period_size, 1}, {(void*)&s.period_time, 1}, {(void*)&s.buffer_size, 1},
        {(void*)&s.buffer_time, 1}, {(void*)&s.direct_input, 1}, {(void*)&s.dsd_mode, 1},
        {(void*)&s.dsd_pcm_rate, 1}, {(void*)&s.colour, 1}, {(void*)&s.lines_per_page, 1},
        {(void*)&s.dir_depth, 1}, {(void*)s.page_top, 20}, {(void*)&s.access_mode, 1},
        {(void*)&s.cores, 1}, {(void*)&s.priority, 1}, {(void*)&s.nice, 1},
        {(void*)&s.fast_start, 1}, {(void*)&s.settle_ms, 1},
    }};
}

uint32_t read_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_le32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void settings_from_bytes(settings_t& s, const uint8_t* bytes, int size)
{
    int offset = 0;
    for (const field_ref& f : field_list(s)) {
        if (offset + 4 * f.words > size)
            break;
        auto* words = static_cast<uint32_t*>(f.data);
        for (int i = 0; i < f.words; ++i)
            words[i] = read_le32(bytes + offset + 4 * i);
        offset += 4 * f.words;
    }
}

void settings_to_bytes(const settings_t& s, uint8_t out[settings_file_size])
{
    int offset = 0;
    for (const field_ref& f : field_list(s)) {
        const auto* words = static_cast<const uint32_t*>(f.data);
        for (int i = 0; i < f.words; ++i)
            write_le32(out + offset + 4 * i, words[i]);
        offset += 4 * f.words;
    }
}

void normalise_settings(settings_t& s)
{
    const settings_t defaults;
    if (s.period_size > 0)
        s.period_time = -1;
    if (s.buffer_size > 0)
        s.buffer_time = -1;
    if (uint32_t(s.priority) > 99)
        s.priority = 0;
    // Compared as is: adding the offset first overflows for a file's INT_MAX.
    if (s.nice < -20 || s.nice > 19)
        s.nice = 0;
    // Values the rest of the player cannot work with are replaced by their
    // defaults rather than trusted: the depth indexes page_top, the page length
    // divides the listing, and the modes select code paths.
    if (s.dir_depth < 0 || s.dir_depth > max_dir_depth)
        s.dir_depth = defaults.dir_depth;
    if (s.lines_per_page < 0)
        s.lines_per_page = defaults.lines_per_page;
    if (s.dsd_mode < 0 || s.dsd_mode > 2)
        s.dsd_mode = defaults.dsd_mode;
    if (s.cores < 0 || s.cores > 2)
        s.cores = defaults.cores;
    if (s.access_mode != 0 && s.access_mode != 1)
        s.access_mode = defaults.access_mode;
    if (s.fast_start != 0 && s.fast_start != 1)
        s.fast_start = defaults.fast_start;
    if (s.settle_ms < 0 || s.settle_ms > max_settle_ms)
        s.settle_ms = defaults.settle_ms;
    // The conversion rate reaches the DSD input as asked: a rate no
    // converter makes would refuse every DSD file.
    if (s.dsd_pcm_rate != 44100 && s.dsd_pcm_rate != 88200 && s.dsd_pcm_rate != 176400 && s.dsd_pcm_rate != 352800)
        s.dsd_pcm_rate = defaults.dsd_pcm_rate;
}

void load_settings()
{
    std::string bytes;
    if (read_stored_file("./config.dat", settings_file_size, bytes)) {
        settings_from_bytes(settings, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
        normalise_settings(settings);
    }
    set_colour_roles(settings.colour != 0);
}

namespace {

// A directory the player cannot write to fails every save alike: the
// listener is told once, and again only after a save has worked meanwhile.
void save_kept_file(const char* path, std::string_view bytes)
{
    static bool failure_shown = false;
    // Created 0644 under the umask and never opened up to 0666: config.dat
    // sets real-time priority and CPU reservation of a player that may run
    // as root.
    const stored_file_result saved = replace_stored_file(path, bytes, 0644);
    if (saved) {
        failure_shown = false;
        return;
    }
    if (!failure_shown)
        std::fprintf(stderr, "Settings not saved: %s\n", saved.reason().c_str());
    failure_shown = true;
}

}  // namespace

void save_settings()
{
    uint8_t bytes[settings_file_size];
    settings_to_bytes(settings_as_stored(settings), bytes);
    save_kept_file("./config.dat", std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

void save_last_directory(const std::string& dir)
{
    save_kept_file("./path.txt", dir);
}

std::string remembered_directory_text()
{
    std::string text;
    read_stored_file("./path.txt", remembered_directory_limit, text);
    return text;
}
