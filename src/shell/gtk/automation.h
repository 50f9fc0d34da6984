#pragma once
// The test build's opening for WebKitWebDriver: a driver's session drives the main view.
// Compiled into the test build only (CANTORIO_AUTOMATION).

#include <webkit2/webkit2.h>

namespace cantorio::shell {

// Lets a driver start sessions on `context`; each session is handed the view that
// `*view` holds at that moment (the pointer must outlive the context).
void allow_automation(WebKitWebContext* context, WebKitWebView* const* view);

}  // namespace cantorio::shell
