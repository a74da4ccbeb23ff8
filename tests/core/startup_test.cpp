/*
 * Runs the player binary, answers its "> " prompt with x, and expects a clean exit with the banner
 * printed first.
 */
#include <gtest/gtest.h>

#include "support/player_run.hpp"
#include "support/temp_dir.hpp"

TEST(Startup, PrintsBannerAndExitsOnX)
{
    player_run_options opt;
    opt.script = {{"> ", 0, "x\n"}};
    const player_result r = run_player_binary(opt);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("Tessaly for Linux. Console version\n\n", 0), 0u) << r.out;
}
