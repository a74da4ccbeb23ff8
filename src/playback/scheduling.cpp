#include "playback/scheduling.hpp"

#include <sys/mman.h>
#include <sys/resource.h>


void apply_scheduling(int priority, int nice)
{
    // RLIMIT_NICE is a ceiling of 20 - nice, so 20 - n lets nice go down to n.
    const rlimit nice_limit{rlim_t(20 - nice), rlim_t(20 - nice)};
    ::setrlimit(RLIMIT_NICE, &nice_limit);
    ::setpriority(PRIO_PROCESS, 0, nice);
    const rlimit lock_limit{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_MEMLOCK, &lock_limit);
    ::mlockall(MCL_CURRENT | MCL_FUTURE);
    sched_param param{};
    param.sched_priority = priority;
    ::sched_setscheduler(0, priority != 0 ? SCHED_FIFO : SCHED_OTHER, &param);
    ::sched_setparam(0, &param);
}
