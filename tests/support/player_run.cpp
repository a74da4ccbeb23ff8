// The real binary run with a scripted console under a time limit, and the
// ALSA configurations it runs against.
#include "support/player_run.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// Measured on the steady clock, so changes to the wall clock do not disturb timeouts.
long long elapsed_ms(clock_type::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count();
}

// mkdtemp fills in the X's in place and creates the directory, so the filled pattern is the path.
std::string make_run_dir()
{
    char pattern[] = "/tmp/tessaly-run-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// uid and gid are left untouched when the user is unknown.
bool look_up_user(const std::string& user, uid_t& uid, gid_t& gid)
{
    const passwd* pw = ::getpwnam(user.c_str());
    if (!pw)
        return false;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    return true;
}

// Low among real-time priorities: above every time-shared task, below the
// kernel's own threads and anything a listener runs at a higher one.
constexpr int realtime_priority = 10;

// In a forked child (the user is looked up before the fork: getpwnam is not
// safe there): become that user for good, groups first.
bool become_user(uid_t uid, gid_t gid)
{
    // Groups are cleared and the gid set while the process still has the privilege to do so; after
    // setuid it could no longer change them, and the && stops at the first refusal.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

// In a forked child: the environment every run of the binary gets.
void set_run_environment(const std::string& alsa_config, const player_run_options& options)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    // The test's configuration is listed after the system one, so its pcm.!default definitions
    // override the defaults; an empty path leaves ALSA's usual search as it is.
    if (!alsa_config.empty())
        ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + alsa_config).c_str(), 1);
    // putenv keeps the pointer it is given, so each NAME=VALUE string is duplicated and left for
    // exec to discard.
    for (const std::string& e : options.env)
        ::putenv(::strdup(e.c_str()));
}

// In a forked child: becomes the binary to run, with `args`.
[[noreturn]] void exec_binary(const player_run_options& options, const std::vector<std::string>& args)
{
    // Without an explicit binary the compiled-in TESSALY_BINARY path is used; execv does not
    // search PATH, and a failed exec exits 127.
    const char* binary = options.binary.empty() ? TESSALY_BINARY : options.binary.c_str();
    std::vector<char*> argv{const_cast<char*>(binary)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary, argv.data());
    ::_exit(127);
}

// Runs the binary with `args` beside the player, as `user` when one is
// given, and waits for it.
outside_run run_outside(const player_run_options& options, const std::string& workdir, const std::string& alsa_config,
                        const std::vector<std::string>& args, const std::string& user)
{
    // Unlike the player's run, this has no time limit: it waits until the binary closes both
    // outputs and exits.
    outside_run run;
    run.args = args;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!user.empty() && !look_up_user(user, uid, gid))
        throw std::runtime_error("no user " + user);
    // Close-on-exec: a player started meanwhile on another thread of the
    // test must not hold these open (its own are dup2'ed onto 0 to 2).
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The duplicated descriptor 0 does not inherit close-on-exec from null_fd, so /dev/null stays
    // the child's input while the other copy closes at exec.
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null_fd, 0);
        // Distinct exit codes tell the failures apart in exit_status: 125 for the user change, 126
        // for chdir, 127 for exec.
        if (!user.empty() && !become_user(uid, gid))
            ::_exit(125);
        if (::chdir(workdir.c_str()) != 0)
            ::_exit(126);
        set_run_environment(alsa_config, options);
        exec_binary(options, args);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Both pipes are read as data arrives so neither fills and stalls the child; a descriptor set
    // to -1 is ignored by poll.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        ::poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // Zero means every writer has closed (end of output), negative an error; either way
            // that pipe is retired.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, size_t(n));
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal, as shells do: SIGKILL (9) gives 137.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

// No ALSA configuration is passed, so ALSA_CONFIG_PATH is left as the environment has it.
outside_run run_beside(const player_run_options& options, const std::vector<std::string>& args,
                       const std::string& user)
{
    return run_outside(options, options.workdir, "", args, user);
}

// An empty string means the player can be run as user; otherwise the reason it cannot. The check
// forks so that only the child drops root, then tests execute permission on the binary as that
// user.
std::string run_as_unavailable(const std::string& user)
{
    if (::geteuid() != 0)
        return "the tests do not run as root, so they cannot run the player as another user";
    uid_t uid;
    gid_t gid;
    if (!look_up_user(user, uid, gid))
        return "there is no user " + user;
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(become_user(uid, gid) && ::access(TESSALY_BINARY, X_OK) == 0 ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "user " + user + " cannot run " TESSALY_BINARY;
    return {};
}

// lchown changes a symbolic link itself, never its target; the walk happens only when path is a
// real directory, since symlink_status does not follow links.
void hand_to_user(const std::string& path, const std::string& user)
{
    uid_t uid;
    gid_t gid;
    if (!look_up_user(user, uid, gid))
        throw std::runtime_error("no user " + user);
    if (::lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to " + user);
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path))
        if (::lchown(e.path().c_str(), uid, gid) != 0)
            throw std::runtime_error("cannot hand " + e.path().string() + " to " + user);
}

// The clocked device always runs the player real-time; other setups only when asked.
bool player_runs_realtime(const player_run_options& options)
{
    return options.realtime || options.alsa == alsa_setup::clocked;
}

// Parts are joined in the order of sink_files, the order the files were created.
bytes_t player_result::sink_all() const
{
    bytes_t all;
    for (const bytes_t& part : sink)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The sink setup writes raw bytes through ALSA's file plugin over a null device; with
// plug_before_sink the default goes through a plug converter whose slave takes those extra
// settings. The remaining setup points both defaults at hw card 99.
std::string write_alsa_config(const std::string& dir, alsa_setup setup, const clocked_options& clocked,
                              const std::string& plug_before_sink)
{
    const std::string path = dir + "/alsa-test.conf";
    std::string text;
    if (setup == alsa_setup::clocked) {
        text = clocked_device_config(dir, clocked);
    } else if (setup == alsa_setup::sink) {
        make_dirs(dir + "/sink");
        // truncate false: every hw_params starts a new numbered file, which
        // shows each (re)configuration of the device.
        const std::string sink = "{ type file slave.pcm \"null\" file \"" + dir +
                                 "/sink/out\" format \"raw\" truncate false }\n";
        text = plug_before_sink.empty()
                   ? "pcm.!default " + sink
                   : "pcm.test_sink " + sink + "pcm.!default { type plug slave { pcm \"test_sink\" " +
                         plug_before_sink + " } }\n";
    } else {
        text = "pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n";
    }
    write_file(path, text);
    return path;
}

void wait_until_stopped(std::vector<script_step>& script, const std::string& probe, const std::string& answer)
{
    // The probe step waits for nothing, so it is ready as soon as the steps before it are; its
    // repeat makes run_ready_steps resend it while the answer step has not matched, and the answer
    // step sends nothing, so stdin closes once it matches.
    script.push_back({"", 100, probe + "\n", 250});
    script.push_back({answer, 0, ""});
}

// A missing sink directory gives an empty list; only "out" and "out.*" files count.
std::vector<std::string> sink_files(const std::string& dir)
{
    std::vector<std::string> names;
    const std::string sink = dir + "/sink";
    if (DIR* d = ::opendir(sink.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "out" || name.rfind("out.", 0) == 0)
                names.push_back(name);
        }
        ::closedir(d);
    }
    // "out" sorts before "out.0001", "out.0002", ... byte-wise as wanted.
    std::sort(names.begin(), names.end());
    for (std::string& n : names)
        n = sink + "/" + n;
    return names;
}

// Returns once the sink's total size is nonzero and has not changed for quiet_ms (with 20 ms
// polls, quiet_ms 200 needs about ten unchanged polls); a size of zero never counts as quiet, and
// the timeout ends the wait without error.
void wait_for_quiet_sink(const std::string& dir, int quiet_ms, int timeout_ms)
{
    const auto start = clock_type::now();
    auto last_change = start;
    uintmax_t last_size = 0;
    while (elapsed_ms(start) < timeout_ms) {
        uintmax_t size = 0;
        for (const std::string& f : sink_files(dir)) {
            std::error_code ec;
            size += std::filesystem::file_size(f, ec);
        }
        if (size != last_size) {
            last_size = size;
            last_change = clock_type::now();
        } else if (size > 0 && elapsed_ms(last_change) >= quiet_ms) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bytes_t quiet_sink_bytes(const std::string& dir, int quiet_ms, int timeout_ms)
{
    wait_for_quiet_sink(dir, quiet_ms, timeout_ms);
    bytes_t all;
    for (const std::string& f : sink_files(dir)) {
        const bytes_t part = read_file(f);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

player_result run_player_binary(const player_run_options& options)
{
    player_result result;
    // A directory made here is removed at the end, unless TESSALY_KEEP_TEST_DIRS is set.
    result.workdir = options.workdir.empty() ? make_run_dir() : options.workdir;
    const std::string config = write_alsa_config(result.workdir, options.alsa, options.clocked, options.plug_before_sink);
    uid_t run_uid = 0;
    gid_t run_gid = 0;
    // The working directory is handed to run_as before the fork so the player can still write
    // there after dropping root; hand_to_user has already thrown for an unknown user.
    if (!options.run_as.empty()) {
        hand_to_user(result.workdir, options.run_as);
        look_up_user(options.run_as, run_uid, run_gid);
    }

    // Close-on-exec, so that no other child of the test (started on another
    // thread meanwhile) holds the player's input open or its output.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    const bool realtime = player_runs_realtime(options);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        // The scheduler is set before the user change, while the child may still have the
        // privilege to do so, and it carries across exec.
        if (realtime) {
            // The test's own child only; a refusal leaves it time-shared.
            sched_param param{};
            param.sched_priority = realtime_priority;
            ::sched_setscheduler(0, SCHED_FIFO, &param);
        }
        if (!options.run_as.empty() && !become_user(run_uid, run_gid))
            ::_exit(125);
        if (::chdir(result.workdir.c_str()) != 0)
            ::_exit(126);
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // player, and the ignored disposition survives exec; 124 reports a refused limit.
        if (options.file_size_limit >= 0) {
            const rlimit limit{rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(124);
        }
        set_run_environment(config, options);
        exec_binary(options, options.args);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::signal(SIGPIPE, SIG_IGN);

    int stdin_fd = in_pipe[1];
    size_t step = 0;
    // Each step's wait text is searched only after the end of the previous match, so two steps
    // waiting for "> " need two prompts.
    size_t search_from = 0;
    std::string combined;
    bool out_open = true, err_open = true;
    const auto start = clock_type::now();

    // A step that was never reached keeps -1.
    result.step_written_ms.assign(options.script.size(), -1);
    const script_step* probe = nullptr;
    auto probe_sent = clock_type::now();
    // A failed write (e.g. EPIPE once the player has exited, with SIGPIPE ignored) closes stdin,
    // which also ends further steps; a partial write is not retried.
    auto write_stdin = [&](const std::string& text) {
        if (!text.empty() && ::write(stdin_fd, text.data(), text.size()) < 0) {
            ::close(stdin_fd);
            stdin_fd = -1;
        }
    };

    // Runs every consecutive step whose wait text has appeared and stops at the first that has
    // not; an empty wait text matches at once. While stalled, the pending probe is resent each
    // repeat_ms.
    auto run_ready_steps = [&] {
        while (step < options.script.size() && stdin_fd >= 0) {
            const script_step& s = options.script[step];
            size_t found = std::string::npos;
            if (s.wait_for.empty())
                found = search_from;
            else
                found = combined.find(s.wait_for, search_from);
            if (found == std::string::npos) {
                if (probe && std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - probe_sent)
                                     .count() >= probe->repeat_ms) {
                    write_stdin(probe->text);
                    probe_sent = clock_type::now();
                }
                return;
            }
            // A new match ends the previous probe.
            probe = nullptr;
            search_from = found + s.wait_for.size();
            if (s.delay_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
            // An outside command runs to completion here, and the player's output is not read
            // meanwhile.
            if (s.outside.empty())
                write_stdin(s.text);
            else
                result.outside.push_back(run_outside(options, result.workdir, config, s.outside, s.outside_user));
            result.step_written_ms[step] = elapsed_ms(start);
            // SIGSTOP and SIGCONT suspend the player for freeze_ms while the test keeps its own
            // clock.
            if (s.freeze_ms > 0) {
                ::kill(pid, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(s.freeze_ms));
                ::kill(pid, SIGCONT);
            }
            if (s.repeat_ms > 0) {
                probe = &s;
                probe_sent = clock_type::now();
            }
            ++step;
        }
        // Once every step has run, closing stdin lets the player see end of input.
        if (step == options.script.size() && stdin_fd >= 0) {
            ::close(stdin_fd);
            stdin_fd = -1;
        }
    };

    // A first pass before any output lets steps that wait for nothing go at once.
    run_ready_steps();
    // The 50 ms poll keeps probes and the timeout checked even when the player is silent.
    while ((out_open || err_open) && elapsed_ms(start) < options.timeout_ms) {
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        ::poll(fds, 2, 50);
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, so the resulting 0 or error marks that pipe
            // closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            // Both outputs are interleaved in arrival order, so a step's wait text may come from
            // either.
            combined.append(buffer, size_t(n));
        }
        run_ready_steps();
    }
    // This is when the output ended (or the limit ran out), not when the process exited.
    result.ended_ms = elapsed_ms(start);

    int status = 0;
    // The exit is awaited until the same deadline, measured from the start; if the deadline has
    // already passed, the player is killed at once and the run marked timed out, giving status
    // 137.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (elapsed_ms(start) >= options.timeout_ms) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (stdin_fd >= 0)
        ::close(stdin_fd);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Sink files and device records are read only after the player has exited, so they are
    // complete.
    for (const std::string& f : sink_files(result.workdir))
        result.sink.push_back(read_file(f));
    result.setups = read_device_setups(result.workdir);
    result.underruns = read_device_underruns(result.workdir);
    result.writes = read_device_writes(result.workdir);
    // Only directories made here are removed; one the caller gave is left for the caller.
    if (options.workdir.empty() && !std::getenv("TESSALY_KEEP_TEST_DIRS")) {
        std::error_code ec;
        std::filesystem::remove_all(result.workdir, ec);
    }
    return result;
}
