#include "shell/gtk/main_loop.h"

#include <glib.h>

namespace cantorio::shell {

void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // Idle sources of one priority are dispatched in the order they were attached.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace cantorio::shell
