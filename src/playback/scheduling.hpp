#pragma once
// The process scheduling a player that must never be late asks for: memory
// locked against paging, real-time priority, nice value, reserved cores.
#include <sched.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

// What a priority of 0 asks for: the scheduling class the process has
// already (at start-up and for a nice value alone, so that a listener who
// starts the player under chrt keeps real time), or time-sharing (the
// priority word itself).
enum class priority_zero { keeps_class, time_sharing };

// Nice value, memory lock and scheduling class: priority 0..99 (0 as above,
// else FIFO at that priority), nice -20..19. Every refusal by the system is
// ignored.
void apply_scheduling(int priority, int nice, priority_zero zero);

// Runs `open` (dlopen of a library and its dependencies) with the memory lock
// lifted, gives back the library pages the loading touched, and locks again
// as before: the dynamic loader's work on a large dependency tree would
// otherwise stay resident, and locked, for the rest of the session.
void open_outside_memory_lock(const std::function<void()>& open);

// Keeps reserved CPU cores for the player (called by each playback thread
// with the cores setting of its plan: 0 none, 1 or 2).
void pin_to_cores(int cores);

// The affinity masks are handed to the kernel at this size (1024 CPUs).
constexpr size_t cpu_set_bytes = 128;
static_assert(sizeof(cpu_set_t) == cpu_set_bytes);

// The two sets for `processors` configured CPUs and a `cores` setting:
// `others` for every other task, `player` for the main thread.
struct core_sets_t {
    cpu_set_t others;
    cpu_set_t player;
};
// Nothing when there are fewer than two processors.
std::optional<core_sets_t> make_core_sets(long processors, int cores);

// What pin_to_cores reads and calls, so that it can be run against a made-up
// task tree and a recorder.
using set_affinity_call = std::function<int(pid_t, size_t, const cpu_set_t*)>;
struct pin_surroundings {
    std::string proc_root;  // with its trailing '/'
    long processors;
    pid_t self;
    set_affinity_call set_affinity;
};
pin_surroundings real_pin_surroundings();

void pin_to_cores(int cores, const pin_surroundings& with);
