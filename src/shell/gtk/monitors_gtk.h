#pragma once
// The display's monitors, described for the projection: on X11 the X server's own list, the
// RandR output's name as the connector and its EDID naming the model; elsewhere GTK's
// monitors with their model and manufacturer.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/monitors.h"

namespace cantorio::shell {

// The display's monitors, the primary one first.
std::vector<MonitorInfo> list_monitors(GdkDisplay* display);

// The index in `monitors` of the monitor `window` is on (most of it), if it is shown.
std::optional<std::size_t> monitor_of(const std::vector<MonitorInfo>& monitors, GtkWidget* window);

// GTK's index of the monitor with exactly that geometry, if GTK lists it.
std::optional<int> gdk_monitor_index(GdkDisplay* display, const Rect& geometry);

}  // namespace cantorio::shell
