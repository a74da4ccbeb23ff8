#pragma once
// The real binary in a working directory of its own, as most of its runs go:
// a music directory the player lists at start, the settings of the case,
// the clocked test device (or the file sink), and a console script that
// chooses an entry, does what the case does meanwhile, and ends once
// playback has ended by itself (the stop probe). Header-only, like the
// settings it writes (support/sink_settings.hpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

struct player_fixture {
    temp_dir work;
    std::string music = work / "music";
    settings_t settings;
    // The working directory, the clocked device (its "any" profile unless
    // the case names a DAC) or the file sink, and the time limit; a case
    // changes what else it needs.
    player_run_options run;

    explicit player_fixture(const settings_t& s, alsa_setup alsa = alsa_setup::clocked, int timeout_ms = 30000)
        : settings(s)
    {
        make_dirs(music);
        run.workdir = work.path();
        run.alsa = alsa;
        run.timeout_ms = timeout_ms;
    }

    // Writes the settings, then runs the binary: `entry` chosen at the first
    // prompt, then `script`, then the stop probe. A run that times out is a
    // failure of the case.
    player_result play(const std::vector<script_step>& script = {}, const std::string& entry = "1")
    {
        std::vector<script_step> whole = {{"> ", 0, entry + "\n"}};
        whole.insert(whole.end(), script.begin(), script.end());
        wait_until_stopped(whole);
        return run_script(std::move(whole));
    }

    // The same with `script` as it is: a case that ends the run its own way.
    player_result run_script(std::vector<script_step> script)
    {
        write_player_settings(work.path(), settings, music);
        player_run_options o = run;
        o.script = std::move(script);
        player_result r = run_player_binary(o);
        EXPECT_FALSE(r.timed_out) << r.out << r.err;
        return r;
    }
};
