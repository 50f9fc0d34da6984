/*
 * Steers a web view through signal handlers that apply_navigation_policy connects. Navigations and
 * new-window requests are put to classify_navigation, and its verdict decides whether the view
 * loads the address, the desktop's default application gets it, or nothing happens. Zoom is held
 * at 1.0 from two sides: Ctrl with the wheel or a zoom key is swallowed before the view acts on
 * it, and a level that changes by another route is set back. The handlers share no state.
 */
#include "shell/gtk/navigation_policy.h"

#include "shell/navigation.h"

namespace cantorio::shell {
namespace {

// A failed launch is dropped: the error is freed, and callers refuse the navigation in the view
// either way.
void open_externally(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_clear_error(&error);
  }
}

// Returning TRUE tells WebKit the decision was settled here, so each path that does so has called
// use or ignore first.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the engine's default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Either sign is enough: a link click counts as the user's wish even when WebKit reports no
  // gesture.
  const bool user = webkit_navigation_action_is_user_gesture(action) ||
                    webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const NavigationVerdict verdict = classify_navigation(uri ? uri : "", user);
  // Even kAllow ends in ignore here, so a local page asked for in a new window is not loaded at
  // all.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The program has one window: a new-window request never opens one.
    if (verdict == NavigationVerdict::kOpenExternally) open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  switch (verdict) {
    case NavigationVerdict::kAllow: webkit_policy_decision_use(decision); break;
    case NavigationVerdict::kOpenExternally:
      open_externally(uri);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::kBlock: webkit_policy_decision_ignore(decision); break;
  }
  return TRUE;
}

// Returning null tells WebKit that no view was made for the request.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // window.open(): never a second window; a web address the user asked for goes to
  // the system's browser.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (classify_navigation(uri ? uri : "", webkit_navigation_action_is_user_gesture(action)) ==
      NavigationVerdict::kOpenExternally) {
    open_externally(uri);
  }
  return nullptr;
}

// Setting the level fires this signal again, and the check ends the loop: a change to 1.2 is set
// to 1.0, and the second call finds 1.0 and does nothing.
void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // Ctrl + wheel would zoom: the page is laid out for its own scale.
  return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
}

// Only the Control bit is tested, so Ctrl+Shift with the plus key is caught as well; other Ctrl
// shortcuts pass on to the page.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0: return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void apply_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), nullptr);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(&on_zoom_changed), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(&on_scroll), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(&on_key_press), nullptr);
}

}  // namespace cantorio::shell
