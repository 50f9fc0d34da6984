#include "shell/gtk/monitors_gtk.h"

#include <string>

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#endif

namespace cantorio::shell {
namespace {

std::string text_or_empty(const char* s) { return s ? s : ""; }

#ifdef GDK_WINDOWING_X11
// The RandR output behind the n-th monitor: its name is the connector ("HDMI-1") and its
// EDID property, when the monitor sent one, names the model.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
bool describe_x11_output(GdkDisplay* display, int n, MonitorDescription& out) {
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const XID output = gdk_x11_screen_get_monitor_output(screen, n);
  if (output == None) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XRRScreenResources* resources =
      XRRGetScreenResourcesCurrent(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)));
  if (!resources) return false;
  gdk_x11_display_error_trap_push(display);
  if (XRROutputInfo* info = XRRGetOutputInfo(xdisplay, resources, output)) {
    out.connector.assign(info->name, static_cast<std::size_t>(info->nameLen));
    XRRFreeOutputInfo(info);
  }
  const Atom edid_atom = XInternAtom(xdisplay, RR_PROPERTY_RANDR_EDID, True);
  if (edid_atom != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XRRGetOutputProperty(xdisplay, output, edid_atom, 0, 128, False, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success &&
        data) {
      if (format == 8) out.model = edid_model({data, count});
      XFree(data);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  XRRFreeScreenResources(resources);
  return !out.connector.empty();
}
G_GNUC_END_IGNORE_DEPRECATIONS
#endif

}  // namespace

std::vector<MonitorInfo> list_monitors(GdkDisplay* display) {
  std::vector<MonitorInfo> out;
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    MonitorInfo info;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    info.geometry = {g.x, g.y, g.width, g.height};
    bool described = false;
#ifdef GDK_WINDOWING_X11
    described = describe_x11_output(display, i, info.description);
#endif
    if (!described) {
      // Other systems: GTK's own words; the connector is not known.
      const std::string make = text_or_empty(gdk_monitor_get_manufacturer(monitor));
      const std::string model = text_or_empty(gdk_monitor_get_model(monitor));
      info.description.model = make.empty()    ? model
                               : model.empty() ? make
                                               : std::string(make).append(" ").append(model);
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<std::size_t> monitor_of(GdkDisplay* display, GtkWidget* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  if (!display || !gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return static_cast<std::size_t>(i);
  }
  return std::nullopt;
}

}  // namespace cantorio::shell
