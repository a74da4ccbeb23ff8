/*
 * Checks backend_for_path, which matches endings exactly: all-lower and all-upper .wv, .dff, .dsf
 * and .iso reach wavpack or dsd. Mixed case such as .Wv, .Iso or .Dsf falls to ffmpeg, as do other
 * endings, a dotless wv and the empty path.
 */
#include <gtest/gtest.h>

#include "core/input_backend.hpp"

TEST(InputRouting, ExactCaseSensitiveEndings)
{
    const struct {
        const char* path;
        backend_kind kind;
    } cases[] = {
        {"/m/a.wv", backend_kind::wavpack},   {"/m/a.WV", backend_kind::wavpack},
        {"/m/a.Wv", backend_kind::ffmpeg},    {"/m/a.wV", backend_kind::ffmpeg},
        {"/m/a.dff", backend_kind::dsd},      {"/m/a.DFF", backend_kind::dsd},
        {"/m/a.dsf", backend_kind::dsd},      {"/m/a.DSF", backend_kind::dsd},
        {"/m/a.iso", backend_kind::dsd},      {"/m/a.ISO", backend_kind::dsd},
        {"/m/a.Iso", backend_kind::ffmpeg},   {"/m/a.Dsf", backend_kind::ffmpeg},
        {"/m/a.flac", backend_kind::ffmpeg},  {"/m/a.rad", backend_kind::ffmpeg},
        {"/m/a.wv.txt", backend_kind::ffmpeg}, {"wv", backend_kind::ffmpeg},
        {".wv", backend_kind::wavpack},       {"", backend_kind::ffmpeg},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backend_for_path(c.path), c.kind) << c.path;
}
