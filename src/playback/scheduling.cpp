// Real-time priority, nice value and the memory lock of the process.
#include "playback/scheduling.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct mapping {
    uintptr_t start, end;
    bool operator==(const mapping&) const = default;
};

// The read-only and executable file mappings of shared libraries (the
// program's own file left out): what the dynamic loader touches and a player
// mostly never uses again.
std::vector<mapping> library_mappings()
{
    std::vector<mapping> found;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return found;
    char line[4096 + 128];
    while (std::fgets(line, sizeof line, maps)) {
        uintptr_t start = 0, end = 0;
        char perms[5] = {};
        unsigned long long offset = 0, inode = 0;
        char device[16] = {}, path[4096] = {};
        if (std::sscanf(line, "%lx-%lx %4s %llx %15s %llu %4095s", &start, &end, perms, &offset, device, &inode,
                        path) != 7)
            continue;
        if (inode == 0 || path[0] != '/' || perms[1] == 'w' || perms[3] != 'p' || std::strcmp(path, self) == 0)
            continue;
        found.push_back({start, end});
    }
    std::fclose(maps);
    return found;
}

// Gives pages back. A page no other process maps leaves the page cache too,
// so what is used again comes back with a fault, from disk if need be.
// Advice only: a kernel without MADV_PAGEOUT (before 5.4) leaves everything
// as it was.
void page_out(const std::vector<mapping>& mappings)
{
#ifdef MADV_PAGEOUT
    for (const mapping& m : mappings)
        ::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_PAGEOUT);
#else
    (void)mappings;
#endif
}

// The flags the memory is locked with, 0 while it is not. The console sets
// them, the playback thread may lift and restore the lock.
std::atomic<int> lock_flags{0};

void lock_memory()
{
    // Locked as touched (MCL_ONFAULT): a page enters memory once, when the
    // player first uses it, and stays; what the output cycle runs and reads
    // (its code, its stack, the device buffer, the loaded file) is touched
    // in the first cycles or before them and never faults again. Locking
    // every page of every mapping instead would make the whole of each
    // library FFmpeg links resident (hundreds of MiB of codecs and tables
    // no player uses) and every thread's full stack. Kernels before 4.4
    // refuse the flag; they get the old lock of everything.
    int flags = MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT;
    if (::mlockall(flags) != 0) {
        flags = errno == EINVAL ? MCL_CURRENT | MCL_FUTURE : 0;
        if (flags != 0 && ::mlockall(flags) != 0)
            flags = 0;
    }
    lock_flags = flags;
}

}  // namespace

void apply_scheduling(int priority, int nice, priority_zero zero)
{
    // RLIMIT_NICE is a ceiling of 20 - nice, so 20 - n lets nice go down to n.
    const rlimit nice_limit{rlim_t(20 - nice), rlim_t(20 - nice)};
    ::setrlimit(RLIMIT_NICE, &nice_limit);
    ::setpriority(PRIO_PROCESS, 0, nice);
    const rlimit lock_limit{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_MEMLOCK, &lock_limit);
    // Start-up's library pages go back once, before the first lock (locked
    // pages cannot be given back): the loader's symbol lookups and
    // relocations and the constructors of every library linked, which would
    // otherwise stay resident, and locked, for the life of the process.
    static bool released = false;
    if (!released) {
        released = true;
        page_out(library_mappings());
    }
    lock_memory();
    if (priority == 0 && zero == priority_zero::keeps_class)
        return;
    sched_param param{};
    param.sched_priority = priority;
    ::sched_setscheduler(0, priority != 0 ? SCHED_FIFO : SCHED_OTHER, &param);
    ::sched_setparam(0, &param);
}

void open_outside_memory_lock(const std::function<void()>& open)
{
    const std::vector<mapping> before = library_mappings();
    const bool locked = lock_flags != 0;
    if (locked)
        ::munlockall();
    open();
    std::vector<mapping> added = library_mappings();
    std::erase_if(added, [&](const mapping& m) { return std::find(before.begin(), before.end(), m) != before.end(); });
    page_out(added);
    if (locked)
        lock_memory();
}
