// Windows has no per-process limit on open handles to raise: the limit stays as it is.

#include "platform/descriptor_limit.h"

namespace cantorio {

std::uint64_t raise_descriptor_limit() { return 0; }

}  // namespace cantorio
