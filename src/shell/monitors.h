#pragma once
// Monitors as the projection sees them, free of any GUI toolkit: how a monitor is described
// (its model and the connector it is on), how it is named to the user, the model read from
// a monitor's EDID block, and which monitor the audience window goes to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cantorio::shell {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What names one monitor across unplugging and plugging back.
struct MonitorDescription {
  std::string model;      // e.g. "DELL U2415"; empty when the monitor does not say
  std::string connector;  // e.g. "HDMI-1"; empty where the system does not say

  bool operator==(const MonitorDescription&) const = default;
};

struct MonitorInfo {
  MonitorDescription description;
  Rect geometry;  // logical pixels, in the desktop's coordinates
};

// The name the user sees: "DELL U2415 (HDMI-1)", "HDMI-1", "DELL U2415", or, for a
// monitor that says nothing, "Pantalla <position from 1>".
std::string monitor_label(const MonitorDescription& description, std::size_t index);

// The model named by an EDID block: its display-name descriptor, else the manufacturer's
// three-letter code and the product code ("DEL A0B1"); empty for bytes that are not EDID.
std::string edid_model(std::span<const std::uint8_t> edid);

// The monitor of that description, if connected.
std::optional<std::size_t> find_monitor(const std::vector<MonitorInfo>& monitors, const MonitorDescription& wanted);

// The first monitor that is not the operator's (the main window's); none when there is no other.
std::optional<std::size_t> default_monitor(const std::vector<MonitorInfo>& monitors,
                                           std::optional<std::size_t> operator_monitor);

}  // namespace cantorio::shell
