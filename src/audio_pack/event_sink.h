#pragma once
// Where native events go. The desktop shell forwards them to the page; the headless
// runner prints them; tests record them. Implementations must accept calls from any
// thread and must not throw: sending is fire-and-forget.

#include <string_view>

#include <nlohmann/json.hpp>

namespace cantorio {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept = 0;
};

}  // namespace cantorio
