/*
 * Looks up request fields by name and builds bodiless responses that must not be cached.
 */
#include "http_server/message.h"

#include <cctype>

namespace cantorio::http_server {

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [field, value] : fields) {
    if (field.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(field[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    // The view returned points into the storage behind the field views and must not outlive it.
    if (same) return value;
  }
  return std::nullopt;
}

Response Response::empty(unsigned status) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace cantorio::http_server
