/*
 * Raises the soft descriptor limit towards the hard one, and reports 0 when the limits cannot be
 * read.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

namespace cantorio {

std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY || wanted > kMaxDescriptorLimit) wanted = kMaxDescriptorLimit;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = wanted;
    // After a refusal the old value still holds, so that is what gets returned.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
  }
  return limit.rlim_cur;
}

}  // namespace cantorio
