#pragma once
// What the main view does with navigations, new windows and zoom: pages of the local
// origin stay, web addresses the user asked for go to the system's browser, nothing opens
// a second window, and the page keeps its own scale.

#include <webkit2/webkit2.h>

namespace cantorio::shell {

// Connects the navigation policy and the zoom lock to `view`.
void apply_navigation_policy(WebKitWebView* view);

}  // namespace cantorio::shell
