// The second process of the cross-process lock cases: takes the library lock of the data
// folder it is given (an ASCII path: the arguments come in the ANSI code page), prints
// "held" (or "busy"), and keeps the lock until its standard input closes, as it does
// when the test ends for any reason.
//
//   cantorio_lock_holder DATA-FOLDER

#include <cstdio>

#include "audio_pack/library_lock.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto lock = cantorio::audio_pack::LibraryLock::try_acquire(cantorio::platform::path_from_utf8(argv[1]));
  std::puts(!lock ? "busy" : lock->holds() ? "held" : "none");
  std::fflush(stdout);
  if (!lock) return 1;
  while (std::getchar() != EOF) {
  }
  return 0;
}
