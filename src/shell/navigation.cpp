#include "shell/navigation.h"

#include <cctype>
#include <string>

#include "shell/manifest.h"

namespace cantorio::shell {
namespace {

bool iequals_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_local_origin_uri(std::string_view uri) {
  const std::string_view origin = manifest::kOrigin;
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict classify_navigation(std::string_view uri, bool user_initiated) {
  if (is_local_origin_uri(uri)) return NavigationVerdict::kAllow;
  // Empty documents of a frame stay within the page that made them.
  if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::kAllow;
  if (iequals_prefix(uri, "http://") || iequals_prefix(uri, "https://")) {
    return user_initiated ? NavigationVerdict::kOpenExternally : NavigationVerdict::kBlock;
  }
  return NavigationVerdict::kBlock;
}

}  // namespace cantorio::shell
