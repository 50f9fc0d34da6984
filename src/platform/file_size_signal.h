#pragma once
// A write past the file-size limit (`ulimit -f`) raises SIGXFSZ, whose default action ends
// the process without a word. Ignored, the write fails with EFBIG instead, and the
// operation reports it like any other disk error. Windows has no such signal.

#include <csignal>

namespace cantorio {

inline void ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace cantorio
