#pragma once
#include <pthread.h>

// Ends a worker thread that has been asked to stop and woken. It gets a
// 20 ms grace period; on a loaded machine a worker that is merely late is
// then waited for a while longer, and only one that is still running after
// that is cancelled. Returns false when the worker had to be cancelled: it
// may have died inside an event wait holding that event's mutex, so the
// caller must not touch the worker's events again.
bool join_worker(pthread_t thread);
