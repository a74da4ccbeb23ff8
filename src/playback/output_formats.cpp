#include "playback/output_formats.hpp"

namespace {

constexpr output_format_row rows[] = {
    {sample_format::s16_le, SND_PCM_FORMAT_S16_LE, 2, 16, 0, false, "S16_LE"},
    {sample_format::s24_3le, SND_PCM_FORMAT_S24_3LE, 3, 24, 0, false, "S24_3LE"},
    {sample_format::s32_le, SND_PCM_FORMAT_S32_LE, 4, 32, 0, false, "S32_LE"},
    {sample_format::dsd_u32_le, SND_PCM_FORMAT_DSD_U32_LE, 4, 32, dsd_idle_byte, true, "DSD_U32_LE"},
    {sample_format::dsd_u32_be, SND_PCM_FORMAT_DSD_U32_BE, 4, 32, dsd_idle_byte, true, "DSD_U32_BE"},
};

}  // namespace

const output_format_row& format_row(sample_format f)
{
    for (const output_format_row& row : rows)
        if (row.format == f)
            return row;
    return rows[0];
}

sample_format pcm_format_for_width(int width)
{
    return width == 32 ? sample_format::s32_le : width == 24 ? sample_format::s24_3le : sample_format::s16_le;
}

int width_of(sample_format f)
{
    return format_row(f).native_dsd ? 16 : format_row(f).width;
}
