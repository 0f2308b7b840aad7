#include <pthread.h>
#include <sched.h>

#include "framework/standalone/backend.hpp"

namespace qlr::fw::standalone {

void request_realtime_priority() noexcept {
  // A middle FIFO priority: above ordinary threads, below the system's own interrupt threads.
  const int low = sched_get_priority_min(SCHED_FIFO);
  const int high = sched_get_priority_max(SCHED_FIFO);
  if (low < 0 || high < low) return;
  sched_param param{};
  param.sched_priority = low + (high - low) * 2 / 5;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace qlr::fw::standalone
