#include "playback/scheduling.hpp"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>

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
    if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0 && errno == EINVAL)
        ::mlockall(MCL_CURRENT | MCL_FUTURE);
    sched_param param{};
    param.sched_priority = priority;
    ::sched_setscheduler(0, priority != 0 ? SCHED_FIFO : SCHED_OTHER, &param);
    ::sched_setparam(0, &param);
}
