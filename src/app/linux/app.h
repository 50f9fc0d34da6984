#pragma once
// The application run: builder, dialog facility, command handler, the application
// context built on its own thread, the main window, and the event loop.

#include "app/rendering_mode.h"

namespace cantorio {

// Runs the program until its window is closed. Fatal start-up errors end the process.
[[noreturn]] void run_application(const RenderingDecision& rendering);

}  // namespace cantorio
