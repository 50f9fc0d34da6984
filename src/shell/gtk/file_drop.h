#pragma once
// Files dropped onto a window are the shell's: the page gets no browser drop and the
// view never opens them; the shell hands their paths to the page as an event instead.

#include <webkit2/webkit2.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace cantorio::shell {

class FileDrop {
 public:
  // `dropped` gets the dropped files' paths and the drop's position in device pixels.
  using Dropped = std::function<void(nlohmann::ordered_json paths, int x, int y)>;

  // Takes the file drops of `view`; this object must outlive the view's signals.
  FileDrop(WebKitWebView* view, Dropped dropped);

 private:
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer self);

  Dropped dropped_;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace cantorio::shell
