/*
 * Opens a web context to automation sessions and hands each session that asks for a view an
 * existing one instead of creating another.
 */
#include "shell/gtk/automation.h"

#include <string>

#include "base/identity.h"

namespace cantorio::shell {
namespace {

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(identity::kProductName).c_str());
  webkit_application_info_set_version(info, 2, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The data here is the address of the caller's view pointer, carried through both signals and
  // dereferenced only when the session asks for a view. A view assigned after allow_automation was
  // called is therefore still found.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                     return *static_cast<WebKitWebView* const*>(data);
                   }),
                   view);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* const* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started),
                   const_cast<WebKitWebView**>(view));
}

}  // namespace cantorio::shell
