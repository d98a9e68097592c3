/* Microsecond clocks for the C clients of the benchmarks: the monotonic clock for latencies, and the
 * process's own processor time, so each client can report what an exchange cost it. */
#pragma once

#include <time.h>

static inline long long NowUs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

static inline long long CpuUs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}
