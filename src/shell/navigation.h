#pragma once
// Where the window may go. Every frame stays on the local origin; a link to a web
// address that the user follows opens in the system's browser instead; anything else
// is refused.

#include <string_view>

namespace cantorio::shell {

enum class NavigationVerdict {
  kAllow,
  kOpenExternally,
  kBlock,
};

// `user_initiated`: the navigation comes from a click or another user gesture. (The
// engine does not say which frame navigates; frames of other origins never load, so a
// followed web link is one of the page itself.)
NavigationVerdict classify_navigation(std::string_view uri, bool user_initiated);

bool is_local_origin_uri(std::string_view uri);

}  // namespace cantorio::shell
