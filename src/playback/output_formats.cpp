// The rows of the device format table.
#include "playback/output_formats.hpp"

namespace {

using enum sample_family;
using enum byte_order;

// Within each family, in the order of the start-up probe's preference.
constexpr output_format_row rows[] = {
    {sample_format::s32_le, SND_PCM_FORMAT_S32_LE, "S32_LE", pcm, 4, 32, little},
    {sample_format::s24_3le, SND_PCM_FORMAT_S24_3LE, "S24_3LE", pcm, 3, 24, little},
    {sample_format::s16_le, SND_PCM_FORMAT_S16_LE, "S16_LE", pcm, 2, 16, little},
    {sample_format::dsd_u32_be, SND_PCM_FORMAT_DSD_U32_BE, "DSD_U32_BE", dsd, 4, 32, big},
    {sample_format::dsd_u32_le, SND_PCM_FORMAT_DSD_U32_LE, "DSD_U32_LE", dsd, 4, 32, little},
};

}  // namespace

std::span<const output_format_row> format_rows()
{
    return rows;
}

const output_format_row& format_row(sample_format f)
{
    for (const output_format_row& row : rows)
        if (row.format == f)
            return row;
    return rows[0];
}
