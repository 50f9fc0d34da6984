// Cantorio Velmarista: the desktop program. It takes no command-line arguments.

#include "app/linux/app.h"
#include "app/rendering_mode.h"
#include "platform/descriptor_limit.h"
#include "platform/file_size_signal.h"

int main() {
  // Before anything opens a file, and before the engine's processes inherit the limit.
  cantorio::raise_descriptor_limit();
  // Before any window, web view or other thread exists.
  const cantorio::RenderingDecision rendering = cantorio::apply_rendering_mode();
  cantorio::ignore_file_size_signal();
  cantorio::run_application(rendering);
}
