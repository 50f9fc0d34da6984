#include "shell/gtk/projection_window.h"

#include <string>

#include "base/identity.h"
#include "shell/gtk/bridged_content.h"
#include "shell/gtk/monitors_gtk.h"
#include "shell/manifest.h"
#include "shell/navigation.h"

namespace cantorio::shell {
namespace {

constexpr const char* kStateEvent = "projection://state";

bool same_geometry(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The audience page stays on the local origin: any other navigation is refused, and
// nothing is handed to the system's browser (nobody is at this window to see it).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      classify_navigation(uri ? uri : "", false) == NavigationVerdict::kAllow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // the audience has no controls
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  webkit_web_view_load_uri(view, std::string(manifest::kProjectionWindow.url).c_str());
}

}  // namespace

// The audience page as the bridge sees it: local or not, and where its events go.
class ProjectionWindow::AudienceHost final : public PageHost {
 public:
  explicit AudienceHost(ProjectionWindow& owner) : owner_(owner) {}

  bool page_is_local() const override {
    const char* uri = owner_.view_ ? webkit_web_view_get_uri(owner_.view_) : nullptr;
    return uri && is_local_origin_uri(uri);
  }
  void show_open_dialog(const FileDialogOptions&, std::function<void(nlohmann::ordered_json)> done) override {
    done(nullptr);
  }
  nlohmann::ordered_json window_query(std::string_view) override { return nullptr; }
  void toggle_maximize() override {}
  void deliver_event(const std::string& event_json) override {
    if (!owner_.view_ || !page_is_local()) return;
    const std::string script = "__cantorioDeliver(" + dump_json(nlohmann::ordered_json(event_json)) + ")";
    webkit_web_view_evaluate_javascript(owner_.view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }

 private:
  ProjectionWindow& owner_;
};

ProjectionWindow::ProjectionWindow(WebKitWebView* main_view, GtkWidget* main_window, MainThreadPoster post, Emit emit,
                                   std::function<bool(std::string_view)> own_command)
    : main_view_(main_view),
      main_window_(main_window),
      emit_(std::move(emit)),
      display_(gtk_widget_get_display(main_window)),
      host_(std::make_unique<AudienceHost>(*this)) {
  // The program's commands are known here only to be refused by name: this window's page
  // may call none of them.
  OwnCommands refused{std::move(own_command), nullptr};
  bridge_ = std::make_unique<Bridge>(std::move(refused), *host_, std::make_shared<ByteStore>(), std::move(post),
                                     std::string(manifest::kProjectionWindow.label));
  bridge_->set_dialogs_registered(false);
  g_signal_connect(display_, "monitor-added", G_CALLBACK(&ProjectionWindow::on_monitors_changed), this);
  g_signal_connect(display_, "monitor-removed", G_CALLBACK(&ProjectionWindow::on_monitors_changed), this);
  // A monitor that moves or changes size (a plugged projector often appears first where the
  // main monitor is, then takes its place beside it) takes the window with it.
  g_signal_connect(screen(), "monitors-changed", G_CALLBACK(&ProjectionWindow::on_screen_changed), this);
  monitors_ = list_monitors(display_);
}

GdkScreen* ProjectionWindow::screen() const { return gdk_display_get_default_screen(display_); }

ProjectionWindow::~ProjectionWindow() {
  g_signal_handlers_disconnect_by_data(display_, this);
  g_signal_handlers_disconnect_by_data(screen(), this);
  if (idle_) g_source_remove(idle_);
  destroy_window();
}

nlohmann::ordered_json ProjectionWindow::status() {
  return projection_status(session_, monitors_, monitor_of(monitors_, main_window_), window_ != nullptr);
}

nlohmann::ordered_json ProjectionWindow::open(const std::optional<MonitorDescription>& wanted) {
  monitors_ = list_monitors(display_);
  session_.start(monitors_, monitor_of(monitors_, main_window_), wanted);
  apply();
  report();
  return status();
}

nlohmann::ordered_json ProjectionWindow::close() {
  session_.stop();
  apply();
  report();
  return status();
}

void ProjectionWindow::report() { emit_(kStateEvent, status()); }

void ProjectionWindow::refresh_monitors() {
  monitors_ = list_monitors(display_);
  session_.monitors_changed(monitors_, monitor_of(monitors_, main_window_));
  apply();
  report();
}

void ProjectionWindow::apply() {
  const auto where = session_.placement(monitors_);
  if (!where) {
    destroy_window();
    return;
  }
  const MonitorInfo& monitor = monitors_[*where];
  const bool windowed = monitor_of(monitors_, main_window_) == where;
  // The projector's window and the operator's are made differently: a move between the
  // two kinds of monitor makes the window anew.
  if (window_ && windowed != windowed_) destroy_window();
  if (window_ && shown_on_ && shown_on_->description == monitor.description &&
      same_geometry(shown_on_->geometry, monitor.geometry)) {
    return;
  }
  if (!window_) create_window(windowed);
  place(monitor);
}

void ProjectionWindow::create_window(bool windowed) {
  windowed_ = windowed;
  WebKitUserContentManager* content =
      new_bridged_content_manager(G_CALLBACK(&ProjectionWindow::on_script_message), this);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(main_view_),
                                       "user-content-manager", content, "settings",
                                       webkit_web_view_get_settings(main_view_),
#ifdef CANTORIO_AUTOMATION
                                       "is-controlled-by-automation", TRUE,
#endif
                                       nullptr));
  g_object_unref(content);
  // Dark until the page paints: no white flash on the projector.
  const GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(view_, &black);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(&on_create), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), nullptr);
  // The page (or a test's driver) closing the view closes the window, as the window manager would.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* p = static_cast<ProjectionWindow*>(self);
                     if (p->window_) gtk_widget_destroy(p->window_);
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<ProjectionWindow*>(self)->bridge_->reset_page();
                   }),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title = std::string(identity::kProductName) + std::string(manifest::kProjectionWindow.title_suffix);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_icon_name(GTK_WINDOW(window_), std::string(identity::kIdentifier).c_str());
  // On a projector the operator keeps the keyboard: the window takes no focus and has no
  // frame. On the operator's monitor it is an ordinary window, in front when it opens, so
  // the way back is at hand: its close button, Escape or a double click on it. The page
  // cannot make it full screen there (its double click would, on a projector that could
  // not be made full screen for it).
  gtk_window_set_decorated(GTK_WINDOW(window_), windowed);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), windowed);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), windowed);
  if (windowed) {
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&ProjectionWindow::on_key), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&ProjectionWindow::on_button), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&ProjectionWindow::on_window_destroyed), this);
  webkit_web_view_load_uri(view_, std::string(manifest::kProjectionWindow.url).c_str());
}

void ProjectionWindow::place(const MonitorInfo& monitor) {
  GtkWindow* win = GTK_WINDOW(window_);
  const AudienceFrame frame = audience_frame(monitor.geometry, windowed_);
  const Rect& g = frame.geometry;
  // Placed and sized on the monitor first, then full screen there: without a window
  // manager that honours full screen, the window still covers exactly that monitor.
  gtk_window_move(win, g.x, g.y);
  if (gtk_widget_get_visible(window_)) {
    gtk_window_resize(win, g.width, g.height);
  } else {
    gtk_window_set_default_size(win, g.width, g.height);
  }
  if (frame.full_screen) {
    // GTK may not list the monitor (see list_monitors): then full screen wherever the
    // window already is, which is there.
    if (const auto gdk_index = gdk_monitor_index(display_, monitor.geometry)) {
      gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(window_), *gdk_index);
    } else {
      gtk_window_fullscreen(win);
    }
  }
  gtk_widget_show_all(window_);
  shown_on_ = monitor;
}

void ProjectionWindow::destroy_window() {
  if (end_) g_source_remove(end_);
  end_ = 0;
  if (!window_) return;
  GtkWidget* window = window_;
  window_ = nullptr;
  view_ = nullptr;
  shown_on_.reset();
  g_signal_handlers_disconnect_by_data(window, this);
  gtk_widget_destroy(window);
}

void ProjectionWindow::on_monitors_changed(GdkDisplay*, GdkMonitor*, gpointer self) {
  // A change of configuration arrives as several signals: one refresh after them.
  auto* p = static_cast<ProjectionWindow*>(self);
  if (!p->idle_) p->idle_ = g_idle_add(&ProjectionWindow::on_idle_refresh, p);
}

void ProjectionWindow::on_screen_changed(GdkScreen*, gpointer self) { on_monitors_changed(nullptr, nullptr, self); }

gboolean ProjectionWindow::on_idle_refresh(gpointer self) {
  auto* p = static_cast<ProjectionWindow*>(self);
  p->idle_ = 0;
  p->refresh_monitors();
  return G_SOURCE_REMOVE;
}

void ProjectionWindow::on_window_destroyed(GtkWidget*, gpointer self) {
  // Closed from outside (the window manager): the projection ends.
  auto* p = static_cast<ProjectionWindow*>(self);
  if (p->end_) g_source_remove(p->end_);
  p->end_ = 0;
  p->window_ = nullptr;
  p->view_ = nullptr;
  p->shown_on_.reset();
  p->session_.stop();
  p->report();
}

void ProjectionWindow::end_soon() {
  // After the event that asked for it: the window is not destroyed under its own handler.
  if (!end_) end_ = g_idle_add(&ProjectionWindow::on_end, this);
}

gboolean ProjectionWindow::on_end(gpointer self) {
  auto* p = static_cast<ProjectionWindow*>(self);
  p->end_ = 0;
  // As if closed from outside: the projection ends and the page hears of it.
  if (p->window_) gtk_widget_destroy(p->window_);
  return G_SOURCE_REMOVE;
}

gboolean ProjectionWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<ProjectionWindow*>(self)->end_soon();
  return TRUE;
}

gboolean ProjectionWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->type != GDK_2BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  static_cast<ProjectionWindow*>(self)->end_soon();
  return TRUE;
}

gboolean ProjectionWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                             WebKitScriptMessageReply* reply, gpointer self) {
  answer_script_message(*static_cast<ProjectionWindow*>(self)->bridge_, value, reply);
  return TRUE;
}

}  // namespace cantorio::shell
