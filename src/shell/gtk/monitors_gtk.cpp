#include "shell/gtk/monitors_gtk.h"

#include <algorithm>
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
// The connector (the RandR output's name) and, when the monitor sent an EDID, its model.
void describe_x11_output(Display* xdisplay, XRRScreenResources* resources, RROutput output, MonitorDescription& out) {
  if (XRROutputInfo* info = XRRGetOutputInfo(xdisplay, resources, output)) {
    out.connector.assign(info->name, static_cast<std::size_t>(info->nameLen));
    XRRFreeOutputInfo(info);
  }
  const Atom edid_atom = XInternAtom(xdisplay, RR_PROPERTY_RANDR_EDID, True);
  if (edid_atom == None) return;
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

// The X server's own monitors (RandR 1.5): those its CRTCs light, where windows are shown.
// GDK's list leaves out a lit output whose connection the server has not probed since it
// was switched on (it still reads "disconnected" after a display tool lit it in the same
// request that found it unplugged), so a projector can be missing there until something
// probes again; this list has it. Empty when the server cannot say.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
std::vector<MonitorInfo> x11_monitors(GdkDisplay* display) {
  std::vector<MonitorInfo> out;
  if (!GDK_IS_X11_DISPLAY(display)) return out;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  int major = 0, minor = 0;
  if (!XRRQueryVersion(xdisplay, &major, &minor) || major < 1 || (major == 1 && minor < 5)) return out;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  const Window xroot = GDK_WINDOW_XID(root);
  // GDK's coordinates are the server's divided by the window scale.
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  gdk_x11_display_error_trap_push(display);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(xdisplay, xroot, True, &count);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(xdisplay, xroot);
  for (int i = 0; monitors && i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    MonitorInfo info;
    info.geometry = {m.x / scale, m.y / scale, m.width / scale, m.height / scale};
    if (resources && m.noutput > 0) describe_x11_output(xdisplay, resources, m.outputs[0], info.description);
    // The primary monitor first, as GDK orders them.
    if (m.primary) {
      out.insert(out.begin(), std::move(info));
    } else {
      out.push_back(std::move(info));
    }
  }
  if (resources) XRRFreeScreenResources(resources);
  if (monitors) XRRFreeMonitors(monitors);
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}
G_GNUC_END_IGNORE_DEPRECATIONS
#endif

}  // namespace

std::vector<MonitorInfo> list_monitors(GdkDisplay* display) {
  if (!display) return {};
#ifdef GDK_WINDOWING_X11
  if (std::vector<MonitorInfo> x11 = x11_monitors(display); !x11.empty()) return x11;
#endif
  // Other systems: GTK's monitors in GTK's words; the connector is not known.
  std::vector<MonitorInfo> out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    MonitorInfo info;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    info.geometry = {g.x, g.y, g.width, g.height};
    const std::string make = text_or_empty(gdk_monitor_get_manufacturer(monitor));
    const std::string model = text_or_empty(gdk_monitor_get_model(monitor));
    info.description.model = make.empty() ? model : model.empty() ? make : std::string(make).append(" ").append(model);
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<std::size_t> monitor_of(const std::vector<MonitorInfo>& monitors, GtkWidget* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  if (!gdk) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  std::optional<std::size_t> best;
  long best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i].geometry;
    const long w = std::min(frame.x + frame.width, m.x + m.width) - std::max(frame.x, m.x);
    const long h = std::min(frame.y + frame.height, m.y + m.height) - std::max(frame.y, m.y);
    if (w > 0 && h > 0 && w * h > best_area) {
      best = i;
      best_area = w * h;
    }
  }
  return best;
}

std::optional<int> gdk_monitor_index(GdkDisplay* display, const Rect& geometry) {
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    if (g.x == geometry.x && g.y == geometry.y && g.width == geometry.width && g.height == geometry.height) return i;
  }
  return std::nullopt;
}

}  // namespace cantorio::shell
