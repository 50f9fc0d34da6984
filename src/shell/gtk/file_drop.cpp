/*
 * Intercepts file drags over a web view and reports the dropped paths with their position. Motion
 * accepts the drag, the drop stores the position and requests the URI list, and the data arrives
 * in a later signal that finishes the drag and calls the callback. Drags without a URI list are
 * left to the view in all three steps.
 */
#include "shell/gtk/file_drop.h"

#include <utility>

#include "shell/gtk/file_names.h"

namespace cantorio::shell {
namespace {

bool carries_files(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    // Atoms are interned, so equal names give the same atom and comparing them is enough.
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

FileDrop::FileDrop(WebKitWebView* view, Dropped dropped) : dropped_(std::move(dropped)) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(&FileDrop::on_drag_motion), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&FileDrop::on_drag_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&FileDrop::on_drag_data_received), this);
}

gboolean FileDrop::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_files(context)) return FALSE;  // drags inside the page stay the page's
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean FileDrop::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  if (!carries_files(context)) return FALSE;
  auto* drop = static_cast<FileDrop*>(self);
  // Kept for on_drag_data_received, which uses this position rather than the coordinates its own
  // signal brings.
  drop->x_ = x;
  drop->y_ = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void FileDrop::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                     guint, guint time, gpointer self) {
  if (!carries_files(context)) return;
  // Keeps the view's own handler from also receiving the data and acting on the drop.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* drop = static_cast<FileDrop*>(self);
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      // Gives null for a URI that is not a local file, such as a web link, which is then skipped.
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.push_back(to_utf8_path(file));
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  // The drag is finished even when no path was usable, reported then as failed. FALSE tells the
  // source not to delete its data, as this is a copy.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  // GTK reports logical pixels: a drop at (100, 40) with scale factor 2 is passed on as (200, 80).
  const int scale = gtk_widget_get_scale_factor(widget);
  drop->dropped_(std::move(paths), drop->x_ * scale, drop->y_ * scale);
}

}  // namespace cantorio::shell
