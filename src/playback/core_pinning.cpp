// Reserving CPU cores: every other task of the machine is moved off the last
// one or two cores, and the player's main thread onto them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "playback/scheduling.hpp"
#include "core/owned_fd.hpp"

namespace {

void set_range(cpu_set_t& set, long first, long end)
{
    for (long cpu = std::max(first, 0L); cpu < std::min(end, long(CPU_SETSIZE)); ++cpu)
        CPU_SET(size_t(cpu), &set);
}

bool is_directory(const std::string& parent, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat st {};
    return ::stat((parent + entry.d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The numeric subdirectories of a directory (processes under /proc, tasks
// under /proc/<pid>/task); an unreadable directory has none.
template <class Visit>
void for_each_numbered_dir(const std::string& dir, Visit&& visit)
{
    const owned_dir d(::opendir(dir.c_str()));
    if (!d)
        return;
    while (const dirent* entry = ::readdir(d.get())) {
        const char* name = entry->d_name;
        const char* end = name + std::char_traits<char>::length(name);
        pid_t id = 0;
        const auto [rest, error] = std::from_chars(name, end, id);
        if (name == end || !(*name >= '0' && *name <= '9') || error != std::errc() || rest != end)
            continue;
        if (is_directory(dir, *entry))
            visit(name, id);
    }
}

}  // namespace

std::optional<core_sets_t> make_core_sets(long processors, int cores)
{
    const long n = processors;
    if (n < 2)
        return std::nullopt;
    core_sets_t sets{};
    CPU_ZERO(&sets.others);
    CPU_ZERO(&sets.player);
    long k = n;
    if (cores == 1)
        k = n - 1;
    else if (cores == 2)
        k = n == 2 ? n : n - 2;
    set_range(sets.others, 0, k);
    if (cores == 1 || cores == 2)
        set_range(sets.player, n - cores, n);
    else
        set_range(sets.player, 0, n);
    return sets;
}

pin_surroundings real_pin_surroundings()
{
    return {"/proc/", ::sysconf(_SC_NPROCESSORS_CONF), ::getpid(),
            [](pid_t id, size_t size, const cpu_set_t* set) { return ::sched_setaffinity(id, size, set); }};
}

void pin_to_cores(int cores, const pin_surroundings& with)
{
    const std::optional<core_sets_t> sets = make_core_sets(with.processors, cores);
    if (!sets)
        return;
    if (cores == 1 || cores == 2) {
        for_each_numbered_dir(with.proc_root, [&](const char* process, pid_t) {
            const std::string tasks = with.proc_root + process + "/task/";
            for_each_numbered_dir(tasks, [&](const char*, pid_t task) {
                if (task != with.self)
                    with.set_affinity(task, cpu_set_bytes, &sets->others);
            });
        });
    }
    // Last, so that the walk cannot take the main thread off its cores again.
    with.set_affinity(with.self, cpu_set_bytes, &sets->player);
}

void pin_to_cores(int cores)
{
    pin_to_cores(cores, real_pin_surroundings());
}
