#pragma once
// Runs of the real binary: the console script, the ALSA set-up, what a run
// leaves, and the stop probe.
#include <string>
#include <vector>

#include "support/clocked_device.hpp"
#include "support/files.hpp"

// One step of a scripted standard input: wait until the player's combined
// output (since the previous step's match) contains `wait_for`, then
// `delay_ms`, then write `text` (and freeze the player, see below). With `repeat_ms` set, `text` is written
// again every repeat_ms until the next step's `wait_for` appears: a probe
// for a state the player reaches at a time the test cannot know.
struct script_step {
    std::string wait_for;
    int delay_ms = 0;
    std::string text;
    int repeat_ms = 0;
    // After the text: the whole player held still (SIGSTOP) this long, then
    // let go (SIGCONT), as a machine too busy to run it would: a player
    // that is late for its device.
    int freeze_ms = 0;
    // Instead of writing `text`: run another tessaly with these arguments
    // from outside (`--send n`, `--status`), in the player's working
    // directory and environment and as `outside_user` when set, and wait
    // until it ends. What it said is in player_result::outside.
    std::vector<std::string> outside{};
    std::string outside_user{};
};

// One run of tessaly from outside, as a script step asked.
struct outside_run {
    std::vector<std::string> args;
    int exit_status = -1;
    std::string out;
    std::string err;
};

enum class alsa_setup {
    sink,       // "default" writes every byte into files under <dir>/sink
    no_device,  // "default" cannot be opened
    // "default" is the clocked test device: it plays at real pace and
    // records what it played into the same files under <dir>/sink, with
    // its set-ups and underruns under <dir>/device (player_run_options::clocked
    // says which device and which faults).
    clocked,
};

struct player_run_options {
    std::vector<std::string> args;
    std::vector<script_step> script;
    alsa_setup alsa = alsa_setup::sink;
    clocked_options clocked;  // for alsa_setup::clocked
    // For alsa_setup::sink: when set, "default" is a plug with these slave
    // settings (e.g. "rate 48000") in front of the sink.
    std::string plug_before_sink;
    int timeout_ms = 30000;
    // Working directory to run in; when empty a fresh one is made and removed
    // after the run (pass a temp_dir to look at files the player wrote).
    std::string workdir;
    // Extra environment entries, "NAME=value". XDG_RUNTIME_DIR is unset
    // unless given here, so each player's control socket is in its own
    // working directory.
    std::vector<std::string> env;
    // Another copy of the player to run (the build's when empty).
    std::string binary;
    // The player at real-time priority (SCHED_FIFO, inherited through its
    // start-up, as a listener who starts it under chrt has it), where a test
    // checks something of time: with both cores busy with other work a
    // time-shared player can be held off the CPU longer than its device
    // buffer or a bound on an answer. Runs on the clocked device always
    // have it (see player_runs_realtime).
    bool realtime = false;
    // When set, the player runs as this user (the tests run as root, where
    // every directory is readable). The working directory is handed to the
    // user; whatever else the run needs must be reachable by it (see
    // run_as_unavailable and hand_to_user).
    std::string run_as;
    // When set, the player's writes that would make a file longer than this
    // fail (EFBIG), as writes on a full disk fail: RLIMIT_FSIZE on the child
    // alone, with SIGXFSZ ignored. The sink's files are held to it too.
    long long file_size_limit = -1;
};

struct player_result {
    std::string out;
    std::string err;
    int exit_status = -1;  // exit code, or 128 + signal
    bool timed_out = false;
    std::string workdir;
    // Contents of the sink files in the order the device was configured
    // (out, out.0001, ...).
    std::vector<bytes_t> sink;
    bytes_t sink_all() const;
    // The clocked device's records (empty with the other setups): each
    // hw_params in order, and each underrun.
    std::vector<device_setup> setups;
    std::vector<device_underrun> underruns;
    std::vector<device_write> writes;  // when clocked.record_writes is set
    // When each script step's text was written, in milliseconds from the
    // start (-1 for a step never reached), and when the player's output
    // ended: for bounds on how long the player took to answer.
    std::vector<long long> step_written_ms;
    long long ended_ms = -1;
    std::vector<outside_run> outside;  // in script order
};

// Whether a run gets real-time priority: when asked, and always at real
// pace, where every run checks what was played against the clock (underruns,
// gaps, how long an answer took).
bool player_runs_realtime(const player_run_options& options);

// Runs the real tessaly binary with scripted input under a timeout. Once the
// script is done, standard input is closed (which ends the player like "x").
player_result run_player_binary(const player_run_options& options);

// Runs tessaly with `args` from outside a player that runs with `options`
// (whose workdir must be set): in its working directory and environment, as
// `user` when one is given; waits until it ends.
outside_run run_beside(const player_run_options& options, const std::vector<std::string>& args,
                       const std::string& user = "");

// Appends to a script the stop probe: send `probe` every 250 ms until the
// player, back in the settings set after playback ended by itself, answers
// it with a text containing `answer` (while a file still plays, the probe
// is an ignored transport word). A run that probes more than once needs a
// word of its own for each.
void wait_until_stopped(std::vector<script_step>& script, const std::string& probe = "lp7",
                        const std::string& answer = "Lines per page: 7");

// Why the player cannot be run as `user` here (not root, no such user, the
// binary out of the user's reach), or empty when it can.
std::string run_as_unavailable(const std::string& user);

// Gives `path` and everything under it to `user` (and the user's group).
void hand_to_user(const std::string& path, const std::string& user);

// Writes the ALSA configuration for a setup into dir and returns its path.
std::string write_alsa_config(const std::string& dir, alsa_setup setup, const clocked_options& clocked = {},
                              const std::string& plug_before_sink = "");

// The sink files under dir, in configuration order.
std::vector<std::string> sink_files(const std::string& dir);

// Waits until the sink files under dir stop growing (for the detached mode,
// whose process the test cannot wait for).
void wait_for_quiet_sink(const std::string& dir, int quiet_ms, int timeout_ms);

// Everything the sink under dir received, all files in order, once it has
// been quiet for quiet_ms.
bytes_t quiet_sink_bytes(const std::string& dir, int quiet_ms, int timeout_ms);
