#include "platform/open_files.h"

#include <sys/resource.h>

#include <algorithm>

namespace quorvel::platform {

uint64_t raisedOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is more than the kernel grants a process; ask for a large finite number instead.
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      raised.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 20));
      if (setrlimit(RLIMIT_NOFILE, &raised) != 0) raised.rlim_cur = limit.rlim_cur;
    }
    limit.rlim_cur = raised.rlim_cur;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return uint64_t{1} << 20;
  return limit.rlim_cur;
}

}  // namespace quorvel::platform
