#include "dsd/worker_join.hpp"

#include <ctime>

namespace {

constexpr long grace_ns = 20000000;    // the worker's own time to finish
constexpr time_t late_limit_s = 5;     // a late worker, not a stuck one

}  // namespace

bool join_worker(pthread_t thread)
{
    timespec grace{0, grace_ns};
    nanosleep(&grace, nullptr);
    if (pthread_tryjoin_np(thread, nullptr) == 0)
        return true;
    // Cancelling a thread that is about to leave an event wait would leave
    // the event's mutex locked and the next use of the event hanging, so a
    // worker that has not ended yet is given more time first.
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += late_limit_s;
    if (pthread_timedjoin_np(thread, nullptr, &deadline) == 0)
        return true;
    pthread_cancel(thread);
    pthread_join(thread, nullptr);
    return false;
}
