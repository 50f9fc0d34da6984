/*
 * Sorts addresses into local, web and other, comparing text only and keeping no state.
 */
#include "shell/navigation.h"

#include <string>

#include "base/text.h"
#include "shell/manifest.h"

namespace cantorio::shell {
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
  if (starts_with_ascii_ci(uri, "http://") || starts_with_ascii_ci(uri, "https://")) {
    return user_initiated ? NavigationVerdict::kOpenExternally : NavigationVerdict::kBlock;
  }
  // Other schemes, "file:" or "mailto:" for instance, are refused even when the user clicked.
  return NavigationVerdict::kBlock;
}

}  // namespace cantorio::shell
