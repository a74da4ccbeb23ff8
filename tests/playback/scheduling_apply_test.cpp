// Real-time priority, nice value and the memory lock where the system permits
// them.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>

#include "console/display.hpp"
#include "playback/scheduling.hpp"
#include "core/settings.hpp"
#include "support/child_process.hpp"

namespace {

// The scheduling in force, as the system reports it.
std::string in_force()
{
    // The zeroed param means a failing sched_getparam still reports priority 0. A result reads
    // like "fifo 50 nice -5", and any policy other than FIFO or OTHER shows as "?".
    sched_param param{};
    ::sched_getparam(0, &param);
    const int policy = ::sched_getscheduler(0);
    return std::string(policy == SCHED_FIFO ? "fifo" : policy == SCHED_OTHER ? "other" : "?") + " " +
           std::to_string(param.sched_priority) + " nice " + std::to_string(::getpriority(PRIO_PROCESS, 0));
}

// What the settings view prints, captured in the child.
std::string settings_view_lines()
{
    // Output goes through file descriptor 1, so the view's lines land in the temporary file until
    // the saved descriptor is put back.
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(1);
    // Flushing before the swap keeps output already buffered out of the capture. The flush after
    // show_settings_view pushes its lines into the file before fd 1 is restored.
    std::fflush(stdout);
    ::dup2(::fileno(capture), 1);
    show_settings_view();
    std::fflush(stdout);
    ::dup2(saved, 1);
    // At most 8192 bytes are read back, and the string is then cut to the count fread returned.
    std::string text(8192, '\0');
    std::rewind(capture);
    text.resize(std::fread(text.data(), 1, text.size(), capture));
    std::fclose(capture);
    // Only the text from "Process priority: " up to, but not including, "ALSA Period: " is kept.
    // If either marker is missing, the whole capture is returned so that the mismatch shows in
    // full.
    const size_t from = text.find("Process priority: ");
    const size_t to = text.find("ALSA Period: ");
    return from == std::string::npos || to == std::string::npos ? text : text.substr(from, to - from);
}

// Whether the system lets a child of this test have a scheduling state at
// all, asked with the bare calls; the expectation below follows from it.
bool permitted(const std::function<bool()>& bare_calls)
{
    // The bare calls run in a child, so any scheduling they grant never reaches the test process.
    // The answer travels as text because run_in_child reports a string.
    return run_in_child([&] { return std::string(bare_calls() ? "yes" : "no"); }) == "yes";
}

}  // namespace

TEST(ApplyScheduling, SettingsTakeEffectWhereTheSystemPermits)
{
    // The starting policy and nice are kept so that the end of the test can check that no case
    // leaked into this process.
    const int start_nice = ::getpriority(PRIO_PROCESS, 0);
    const int start_policy = ::sched_getscheduler(0);
    // The probe tries SCHED_FIFO at priority 50 directly. Where that is refused, the expected
    // strings below fall back to time-sharing.
    const bool fifo_allowed = permitted([] {
        sched_param p{};
        p.sched_priority = 50;
        return ::sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    });
    const bool lower_nice_allowed = permitted([] {
        // RLIMIT_NICE 25 allows nice down to 20 - 25 = -5 where the hard limit lets it be raised.
        // The setrlimit result is ignored and only setpriority decides.
        const rlimit limit{25, 25};
        ::setrlimit(RLIMIT_NICE, &limit);
        return ::setpriority(PRIO_PROCESS, 0, -5) == 0;
    });
    // The probe outcomes become test properties, so a report shows which branch of the
    // expectations was checked.
    RecordProperty("real_time_permitted", fifo_allowed ? "yes" : "no");
    RecordProperty("lower_nice_permitted", lower_nice_allowed ? "yes" : "no");
    // Without real-time permission the child should stay time-sharing at priority 0. Without a
    // lower nice, it should keep the nice it started with.
    const std::string fifo50 = fifo_allowed ? "fifo 50" : "other 0";
    const std::string nice_minus5 = lower_nice_allowed ? "-5" : std::to_string(start_nice);

    const auto keeps = priority_zero::keeps_class;
    const auto drops = priority_zero::time_sharing;
    const struct {
        const char* what;
        // The steps run in order in one child. The third field decides what priority 0 does to a
        // process that already holds a real-time class.
        std::vector<std::tuple<int, int, priority_zero>> steps;  // priority, nice
        std::string expected;
    } cases[] = {
        {"raised nice is always allowed", {{0, 19, drops}}, "other 0 nice 19"},
        {"real-time priority and lower nice", {{50, -5, drops}}, fifo50 + " nice " + nice_minus5},
        {"priority 0 after 50 returns to time-sharing", {{50, -5, drops}, {0, 7, drops}}, "other 0 nice 7"},
        {"priority 1", {{1, 19, drops}}, (fifo_allowed ? "fifo 1" : "other 0") + std::string(" nice 19")},
        // Started under chrt with nothing stored, or a nice value typed.
        {"priority 0 keeps the class the process has", {{50, -5, drops}, {0, 7, keeps}}, fifo50 + " nice 7"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh child, so steps from one case never carry into the next.
        const std::string report = run_in_child([&] {
            for (const auto& [priority, nice, zero] : c.steps)
                apply_scheduling(priority, nice, zero);
            return in_force();
        });
        EXPECT_EQ(report, c.expected) << c.what;
    }
    // Nothing of this reached the test process itself.
    EXPECT_EQ(::sched_getscheduler(0), start_policy);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), start_nice);
}

TEST(ApplyScheduling, MemoryIsLockedWhereTheSystemPermits)
{
#ifdef TESSALY_SANITIZE_ADDRESS
    GTEST_SKIP() << "AddressSanitizer answers mlockall with success and locks nothing";
#endif
    // The probe lifts RLIMIT_MEMLOCK without bound before asking for mlockall, which mirrors what
    // the expectation assumes.
    const bool lock_allowed = permitted([] {
        const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_MEMLOCK, &limit);
        return ::mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
    });
    // The child applies nice 10 with priority 0 and then reads how much memory the kernel reports
    // as locked.
    const std::string report = run_in_child([] {
        apply_scheduling(0, 10, priority_zero::keeps_class);
        std::FILE* status = std::fopen("/proc/self/status", "r");
        char line[256];
        // The value stays at -1 when the status file cannot be opened or has no VmLck line, and
        // that counts as not locked. Only the matching line changes it.
        long locked_kb = -1;
        while (status && std::fgets(line, sizeof line, status))
            std::sscanf(line, "VmLck: %ld", &locked_kb);
        if (status)
            std::fclose(status);
        return std::string(locked_kb > 0 ? "locked" : "not locked");
    });
    EXPECT_EQ(report, lock_allowed ? "locked" : "not locked");
}

// The settings view shows what is in force rather than what is stored.
TEST(ApplyScheduling, SettingsViewShowsWhatIsInForce)
{
    // The probe uses priority 30, the same value the child stores below.
    const bool fifo_allowed = permitted([] {
        sched_param p{};
        p.sched_priority = 30;
        return ::sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    });
    // The global settings are changed only in the child. The view is captured and joined to the
    // system's own report with "| " so both can be checked in one string.
    const std::string report = run_in_child([] {
        settings.priority = 30;
        settings.nice = 12;
        apply_scheduling(settings.priority, settings.nice, priority_zero::time_sharing);
        return settings_view_lines() + "| " + in_force();
    });
    // Where FIFO is refused, the view must show priority 0 rather than the stored 30.
    if (fifo_allowed)
        EXPECT_EQ(report, "Process priority: 30\nProcess nice: 12\n| fifo 30 nice 12");
    else
        EXPECT_EQ(report, "Process priority: 0\nProcess nice: 12\n| other 0 nice 12");
}
