// A bare WebKitGTK window: one 1280x720 view that loads the address given as its last
// argument. The start-up and first-sound benchmarks measure the program against it; like
// the program, it lets recordings start without a gesture.

#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(nullptr, nullptr);
  const char* url = argc > 1 ? argv[argc - 1] : "about:blank";

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_automation_allowed(context, TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                   "website-policies", policies, "is-controlled-by-automation", TRUE, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) -> WebKitWebView* {
                                        return WEBKIT_WEB_VIEW(v);
                                      }),
                                      data);
                   }),
                   view);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, url);
  gtk_main();
  return 0;
}
