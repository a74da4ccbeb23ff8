#include "playback/scheduling.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Gives back the pages of shared libraries that start-up touched: the
// dynamic loader's symbol lookups and relocations and the constructors of
// every library FFmpeg links (image, video, font and TLS code a player never
// runs), some 20 MiB that would otherwise stay resident, and locked, for the
// life of the process. Only read-only and executable file mappings are
// given back; their pages stay in the page cache, and what playback uses
// again comes back with a minor fault before its first cycles. The
// program's own file is kept. Advice only: a kernel without MADV_PAGEOUT
// (before 5.4) leaves everything as it was.
void release_startup_library_pages()
{
#ifdef MADV_PAGEOUT
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return;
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
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
    }
    std::fclose(maps);
#endif
}

}  // namespace

void apply_scheduling(int priority, int nice)
{
    // RLIMIT_NICE is a ceiling of 20 - nice, so 20 - n lets nice go down to n.
    const rlimit nice_limit{rlim_t(20 - nice), rlim_t(20 - nice)};
    ::setrlimit(RLIMIT_NICE, &nice_limit);
    ::setpriority(PRIO_PROCESS, 0, nice);
    const rlimit lock_limit{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_MEMLOCK, &lock_limit);
    // Locked as touched (MCL_ONFAULT): a page enters memory once, when the
    // player first uses it, and stays; what the output cycle runs and reads
    // (its code, its stack, the device buffer, the loaded file) is touched
    // in the first cycles or before them and never faults again. Locking
    // every page of every mapping instead would make the whole of each
    // library FFmpeg links resident (hundreds of MiB of codecs and tables
    // no player uses) and every thread's full stack. Kernels before 4.4
    // refuse the flag; they get the old lock of everything.
    // Once, before the first lock: locked pages cannot be given back.
    static bool released = false;
    if (!released) {
        released = true;
        release_startup_library_pages();
    }
    if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0 && errno == EINVAL)
        ::mlockall(MCL_CURRENT | MCL_FUTURE);
    sched_param param{};
    param.sched_priority = priority;
    ::sched_setscheduler(0, priority != 0 ? SCHED_FIFO : SCHED_OTHER, &param);
    ::sched_setparam(0, &param);
}
