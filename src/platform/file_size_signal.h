#pragma once
// A write past the file-size limit (`ulimit -f`) raises SIGXFSZ, whose default action ends
// the process without a word. Ignored, the write fails with EFBIG instead, and the
// operation reports it like any other disk error.

#include <csignal>

namespace cantorio {

inline void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace cantorio
