#pragma once
// The projection's audience window as the shell manages it, free of any GUI toolkit: the
// session (whether the window is wanted, and on which monitor by its description), where
// the window must be as monitors come and go, the status the page reads, and the
// interface through which the page's bridge reaches the backend's window.
//
// A session keeps its monitor's description: when that monitor goes, the window closes
// quietly; when a monitor of the same description returns, it opens there again. A
// session that found no monitor other than the operator's waits for one.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/monitors.h"

namespace cantorio::shell {

class ProjectionSession {
 public:
  // Starts the projection, or moves it: on `wanted` when connected, else on a monitor
  // other than the operator's; with neither, it waits for one to be plugged in.
  void start(const std::vector<MonitorInfo>& monitors, std::optional<std::size_t> operator_monitor,
             const std::optional<MonitorDescription>& wanted);
  void stop();
  // The monitors changed; a session still waiting for its first monitor takes one now.
  void monitors_changed(const std::vector<MonitorInfo>& monitors, std::optional<std::size_t> operator_monitor);

  bool active() const { return active_; }
  const std::optional<MonitorDescription>& target() const { return target_; }
  // Where the audience window must be now: its monitor's index, or none (no window).
  std::optional<std::size_t> placement(const std::vector<MonitorInfo>& monitors) const;

 private:
  bool active_ = false;
  std::optional<MonitorDescription> target_;
};

// How the audience window stands on its monitor: on a monitor of its own it fills it, full
// screen; on the operator's monitor it is an ordinary window of half the monitor's size in
// its middle, which leaves the operator's window, and its controls, in reach.
struct AudienceFrame {
  bool full_screen = true;
  Rect geometry;
};
AudienceFrame audience_frame(const Rect& monitor, bool operators_monitor);

// The status the page reads (and receives as the event `projection://state`):
// {"active", "shown", "monitor": {"model","connector","label"} or null,
//  "monitors": [{"model","connector","label","operator"}]}.
nlohmann::ordered_json projection_status(const ProjectionSession& session, const std::vector<MonitorInfo>& monitors,
                                         std::optional<std::size_t> operator_monitor, bool shown);

// The monitor description a page passes, {"model": text, "connector": text}; none when
// the value is not such an object.
std::optional<MonitorDescription> parse_monitor_description(const nlohmann::ordered_json& value);

// What the bridge asks of the backend's audience window (main thread).
class ProjectionControl {
 public:
  virtual ~ProjectionControl() = default;
  virtual nlohmann::ordered_json status() = 0;
  virtual nlohmann::ordered_json open(const std::optional<MonitorDescription>& wanted) = 0;
  virtual nlohmann::ordered_json close() = 0;
};

}  // namespace cantorio::shell
