#pragma once
// What the window does when the page's renderer (the web process) dies: the page is
// loaded again, unless the renderer died once already a short while before. A page that
// takes its renderer down on every load would otherwise reload for ever; the window then
// shows an error and leaves the next try to the user.

#include <chrono>
#include <optional>

namespace cantorio::shell {

class RendererRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // Two deaths closer than this are one fault, not bad luck.
  static constexpr Clock::duration kWindow = std::chrono::seconds(60);

  // Records a death at `now`. True: load the page again; false: show the error instead.
  bool reload_after_death(Clock::time_point now) {
    const bool again = last_death_ && now - *last_death_ < kWindow;
    last_death_ = now;
    return !again;
  }

 private:
  std::optional<Clock::time_point> last_death_;
};

}  // namespace cantorio::shell
