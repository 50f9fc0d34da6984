#pragma once
// Shown in place of the page when its renderer died twice in a short while: what
// happened, and a button to load the page again.

#include <gtk/gtk.h>

namespace cantorio::shell {

struct RendererErrorView {
  GtkWidget* root;   // the view, to add beside the page
  GtkWidget* retry;  // its button, to connect and focus
};

RendererErrorView build_renderer_error_view();

}  // namespace cantorio::shell
