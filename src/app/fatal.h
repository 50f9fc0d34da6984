#pragma once
// Start-up failures end the process: there is no console and no dialog, so the one
// line written to the error stream is all a person starting it from a terminal sees.
// On Windows, where the program never has a console, the line is shown in a dialog too.

#include <string_view>

namespace cantorio {

// Exit status of a process that stopped on a fatal start-up error.
inline constexpr int kFatalExitStatus = 101;

// Writes `message` as one line to the error stream and ends the process with
// kFatalExitStatus.
[[noreturn]] void fatal(std::string_view message);

}  // namespace cantorio
