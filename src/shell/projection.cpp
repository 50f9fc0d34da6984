/*
 * Keeps the projection's choice of monitor and turns it into a position, a window frame and a JSON
 * status. The session remembers a description, not an index, and looks it up again in the list
 * given to each query, so a changed order of monitors does not mislead it. The free functions keep
 * no state and read the session only through its accessors.
 */
#include "shell/projection.h"

namespace cantorio::shell {
namespace {

using ojson = nlohmann::ordered_json;

ojson describe(const MonitorDescription& d, std::size_t index) {
  ojson out = ojson::object();
  out["model"] = d.model;
  out["connector"] = d.connector;
  out["label"] = monitor_label(d, index);
  return out;
}

}  // namespace

// Choices are tried in order: the wanted monitor, the present one, then the default. If the
// session is on B and the wanted C is not connected, it stays on B; if B has gone too, the default
// replaces it, or the target is emptied and the session waits.
void ProjectionSession::start(const std::vector<MonitorInfo>& monitors, std::optional<std::size_t> operator_monitor,
                              const std::optional<MonitorDescription>& wanted) {
  active_ = true;
  if (wanted && find_monitor(monitors, *wanted)) {
    target_ = wanted;
    return;
  }
  // Already placed and no other choice that can be honoured: it stays where it is.
  if (target_ && find_monitor(monitors, *target_)) return;
  const auto other = default_monitor(monitors, operator_monitor);
  target_ = other ? std::optional(monitors[*other].description) : std::nullopt;
}

void ProjectionSession::stop() {
  active_ = false;
  target_.reset();
}

void ProjectionSession::monitors_changed(const std::vector<MonitorInfo>& monitors,
                                         std::optional<std::size_t> operator_monitor) {
  // A session that has a target keeps it even while that monitor is unplugged, so it can return
  // there.
  if (!active_ || target_) return;
  if (const auto other = default_monitor(monitors, operator_monitor)) target_ = monitors[*other].description;
}

// The index is valid only for the list passed in; none means inactive, still waiting, or the
// target not connected.
std::optional<std::size_t> ProjectionSession::placement(const std::vector<MonitorInfo>& monitors) const {
  if (!active_ || !target_) return std::nullopt;
  return find_monitor(monitors, *target_);
}

// On the operator's monitor at x 0, y 0 of 1920 by 1080, the window is 960 by 540 at 480, 270.
AudienceFrame audience_frame(const Rect& monitor, bool operators_monitor) {
  if (!operators_monitor) return {true, monitor};
  const int width = monitor.width / 2;
  const int height = monitor.height / 2;
  return {false, {monitor.x + (monitor.width - width) / 2, monitor.y + (monitor.height - height) / 2, width, height}};
}

ojson projection_status(const ProjectionSession& session, const std::vector<MonitorInfo>& monitors,
                        std::optional<std::size_t> operator_monitor, bool shown) {
  ojson out = ojson::object();
  out["active"] = session.active();
  out["shown"] = shown;
  out["monitor"] = nullptr;
  if (session.target()) {
    const auto at = find_monitor(monitors, *session.target());
    // A target that is not connected is still reported, labelled with the index just past the
    // list's end.
    out["monitor"] = describe(*session.target(), at.value_or(monitors.size()));
  }
  ojson list = ojson::array();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    ojson m = describe(monitors[i].description, i);
    // With no operator monitor, the empty optional equals no index and every entry says false.
    m["operator"] = operator_monitor == i;
    list.push_back(std::move(m));
  }
  out["monitors"] = std::move(list);
  return out;
}

std::optional<MonitorDescription> parse_monitor_description(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto model = value.find("model");
  const auto connector = value.find("connector");
  // The end checks come first, because a missing key's iterator must not be dereferenced.
  if (model == value.end() || connector == value.end() || !model->is_string() || !connector->is_string()) {
    return std::nullopt;
  }
  return MonitorDescription{model->get<std::string>(), connector->get<std::string>()};
}

}  // namespace cantorio::shell
