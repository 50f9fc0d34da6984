#pragma once
// The monitors GTK knows, described for the projection: on X11 the RandR output's name is
// the connector and its EDID names the model; elsewhere GTK's model and manufacturer.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/monitors.h"

namespace cantorio::shell {

// The display's monitors, in GTK's order (the order of gdk_display_get_monitor).
std::vector<MonitorInfo> list_monitors(GdkDisplay* display);

// The index of the monitor `window` is on (most of it), if it is shown.
std::optional<std::size_t> monitor_of(GdkDisplay* display, GtkWidget* window);

}  // namespace cantorio::shell
