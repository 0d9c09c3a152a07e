#include "services/system.h"

#include <time.h>
#include <unistd.h>

uint32_t KySystemGetProcessId() {
  return static_cast<uint32_t>(getpid());
}

// The engine clock (added for the screen's wait and pending messages): the
// wall clock read once, then carried on by the monotonic clock.
static long double SecondsOf(clockid_t p_clock) {
  timespec t_now;
  clock_gettime(p_clock, &t_now);
  return static_cast<long double>(t_now.tv_sec) + static_cast<long double>(t_now.tv_nsec) / 1e9L;
}

long double KySystemGetTime() {
  static const long double s_wall_start = SecondsOf(CLOCK_REALTIME);
  static const long double s_monotonic_start = SecondsOf(CLOCK_MONOTONIC);
  return s_wall_start + (SecondsOf(CLOCK_MONOTONIC) - s_monotonic_start);
}
