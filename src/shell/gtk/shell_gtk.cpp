// The WebKitGTK backend of the shell: the main window and its web view, assembled from
// the local scheme, the navigation policy, the file dialog and drop, printing, and the
// bridge's transport, and the window queries the page may make. The projection's
// audience window is projection_window.

#include <webkit2/webkit2.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "base/identity.h"
#include "shell/application.h"
#include "shell/bridge.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/bridged_content.h"
#include "shell/gtk/engine_exit.h"
#include "shell/gtk/file_dialog.h"
#include "shell/gtk/file_drop.h"
#include "shell/gtk/gl_probe.h"
#include "shell/gtk/local_scheme.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/media_warmup.h"
#include "shell/gtk/navigation_policy.h"
#include "shell/gtk/printing.h"
#include "shell/gtk/projection_window.h"
#include "shell/gtk/renderer_error_view.h"
#include "shell/local_origin.h"
#include "shell/manifest.h"
#include "shell/navigation.h"
#include "shell/renderer_restarts.h"

namespace cantorio::shell {
namespace {

constexpr const char* kPageChild = "page";
constexpr const char* kErrorChild = "error";
// How long a closed program waits for its engine's processes to end (they take a few
// hundred milliseconds) before it ends regardless.
constexpr unsigned kEngineExitBoundMs = 5000;

std::string user_dir(const char* base) {
  gchar* dir = g_build_filename(base, std::string(identity::kIdentifier).c_str(), "webview", nullptr);
  std::string out(dir);
  g_free(dir);
  return out;
}

class GtkShell final : public Application, public PageHost {
 public:
  GtkShell(Context context, BuildOptions options, OwnCommands commands, std::shared_ptr<PageEventSink> events)
      : context_(std::move(context)),
        options_(std::move(options)),
        events_(std::move(events)),
        bytes_(std::make_shared<ByteStore>()),
        own_command_(commands.has),
        bridge_(std::move(commands), *this, bytes_, post_to_main, std::string(manifest::kMainWindow.label)) {
    bridge_.set_dialogs_registered(options_.file_dialog);
    bridge_.set_network_share(options_.network_share.get());
  }

  ~GtkShell() override {
    stop_page_events();
    if (window_) gtk_widget_destroy(window_);
    if (web_context_) g_object_unref(web_context_);
  }

  void build() {
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      throw BuildError(std::string("cannot open display: ") + (display ? display : ""));
    }
    g_set_prgname(std::string(identity::kIdentifier).c_str());
    g_set_application_name(std::string(identity::kProductName).c_str());

    // Browsing data (local storage, caches) persists per user, under the folders named
    // after the application identifier.
    const std::string data_dir = user_dir(g_get_user_data_dir());
    const std::string cache_dir = user_dir(g_get_user_cache_dir());
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_spell_checking_enabled(web_context_, FALSE);

    register_local_scheme(web_context_, context_.assets, *bytes_);
#ifdef CANTORIO_AUTOMATION
    allow_automation(web_context_, &view_);
#endif

    // The bridge: the native handler lives in an isolated world; the page-facing relay
    // in the page's world. Both only in the top frame and only on the local origin.
    WebKitUserContentManager* content = new_bridged_content_manager(G_CALLBACK(&GtkShell::on_script_message), this);

    WebKitSettings* settings = webkit_settings_new();
    if (acceleration_off(options_.gpu_off, probe_gl())) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
#ifdef CANTORIO_AUTOMATION
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    webkit_settings_set_user_agent_with_application_details(settings, "CantorioVelmarista",
                                                            std::string(identity::kVersion).c_str());

    // Recordings start without a gesture: the presenter plays when it opens.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, "settings", settings, "website-policies", policies,
#ifdef CANTORIO_AUTOMATION
                                         "is-controlled-by-automation", TRUE,
#endif
                                         nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);

    apply_navigation_policy(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    // The page's window.close() does not end the program: the "close" signal is left
    // unanswered, and the window closes only from its own close button.
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
    drop_ = std::make_unique<FileDrop>(view_, [this](nlohmann::ordered_json paths, int x, int y) {
      bridge_.emit("window://drag-drop", {{"paths", std::move(paths)}, {"position", {{"x", x}, {"y", y}}}});
    });

    const auto& w = manifest::kMainWindow;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(w.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), w.decorations);
    gtk_window_set_icon_name(GTK_WINDOW(window_), std::string(identity::kIdentifier).c_str());
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    stack_ = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(stack_), GTK_WIDGET(view_), kPageChild);
    const RendererErrorView error_view = build_renderer_error_view();
    retry_ = error_view.retry;
    g_signal_connect(retry_, "clicked", G_CALLBACK(&GtkShell::on_retry), this);
    gtk_stack_add_named(GTK_STACK(stack_), error_view.root, kErrorChild);
    gtk_container_add(GTK_CONTAINER(window_), stack_);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_window_destroy), this);

    events_->set_target(
        [this](const std::string& event, const nlohmann::ordered_json& payload) { bridge_.emit(event, payload); });

    projection_ = std::make_unique<ProjectionWindow>(
        view_, window_, post_to_main,
        [this](const std::string& event, const nlohmann::ordered_json& payload) { bridge_.emit(event, payload); },
        own_command_);
    bridge_.set_projection(projection_.get());
    bridge_.set_print([this] {
      if (view_) print_view(view_);
    });

    gtk_widget_show_all(window_);
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), kPageChild);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, std::string(manifest::kStartUrl).c_str());
  }

  void run() override {
    if (window_) gtk_main();
    // The window is gone, its web views with it; without the context too, the engine closes
    // its processes, the network process committing what the page stored last.
    if (web_context_) g_object_unref(web_context_);
    web_context_ = nullptr;
    wait_for_engine_exit(kEngineExitBoundMs);
  }

  // PageHost
  bool page_is_local() const override {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && is_local_origin_uri(uri);
  }

  void show_open_dialog(const FileDialogOptions& options, std::function<void(nlohmann::ordered_json)> done) override {
    show_file_dialog(GTK_WINDOW(window_), options, std::move(done));
  }

  nlohmann::ordered_json window_query(std::string_view query) override {
    GtkWindow* win = GTK_WINDOW(window_);
    const int scale = gtk_widget_get_scale_factor(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    if (query == "title") return gtk_window_get_title(win) ? gtk_window_get_title(win) : "";
    if (query == "scale_factor") return scale;
    if (query == "is_maximized") return gtk_window_is_maximized(win) != FALSE;
    if (query == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (query == "is_focused") return gtk_window_is_active(win) != FALSE;
    if (query == "is_visible") return gtk_widget_is_visible(window_) != FALSE;
    if (query == "inner_size") {
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
      return {{"width", a.width * scale}, {"height", a.height * scale}};
    }
    if (query == "outer_size") {
      int width = 0, height = 0;
      if (gdk) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        width = frame.width;
        height = frame.height;
      }
      return {{"width", width * scale}, {"height", height * scale}};
    }
    return nullptr;
  }

  void toggle_maximize() override {
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }

  void deliver_event(const std::string& event_json) override {
    if (!page_is_local()) return;
    const std::string script = "__cantorioDeliver(" + dump_json(nlohmann::ordered_json(event_json)) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }

 private:
  // Events still queued or emitted by commands that outlive the window go nowhere.
  void stop_page_events() { events_->set_target({}); }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    answer_script_message(static_cast<GtkShell*>(self)->bridge_, value, reply);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document: the listeners of the previous one are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->bridge_.reset_page();
    // After the first page, not before: the scan must not slow the start.
    if (event == WEBKIT_LOAD_FINISHED) warm_media_registry();
  }

  static void on_window_destroy(GtkWidget*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->stop_page_events();
    // The audience window goes with the main window.
    shell->bridge_.set_projection(nullptr);
    shell->projection_.reset();
    shell->window_ = nullptr;
    shell->view_ = nullptr;
    shell->stack_ = nullptr;
    shell->retry_ = nullptr;
    gtk_main_quit();
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->bridge_.reset_page();
    // A dead renderer would leave an empty window: start the page again, once.
    if (shell->restarts_.reload_after_death(RendererRestarts::Clock::now())) {
      webkit_web_view_load_uri(view, std::string(manifest::kStartUrl).c_str());
      return;
    }
    gtk_stack_set_visible_child_name(GTK_STACK(shell->stack_), kErrorChild);
    gtk_widget_grab_focus(shell->retry_);
  }

  static void on_retry(GtkButton*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    gtk_stack_set_visible_child_name(GTK_STACK(shell->stack_), kPageChild);
    gtk_widget_grab_focus(GTK_WIDGET(shell->view_));
    webkit_web_view_load_uri(shell->view_, std::string(manifest::kStartUrl).c_str());
  }

  Context context_;
  BuildOptions options_;
  std::shared_ptr<PageEventSink> events_;
  std::shared_ptr<ByteStore> bytes_;
  std::function<bool(std::string_view)> own_command_;
  Bridge bridge_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* stack_ = nullptr;
  GtkWidget* retry_ = nullptr;
  RendererRestarts restarts_;
  std::unique_ptr<FileDrop> drop_;
  std::unique_ptr<ProjectionWindow> projection_;
};

}  // namespace

Builder::Builder() : events_(std::make_shared<PageEventSink>(post_to_main)) {}

std::unique_ptr<Application> Builder::build(Context context) {
  auto shell = std::make_unique<GtkShell>(std::move(context), options_, commands_, events_);
  shell->build();
  return shell;
}

}  // namespace cantorio::shell
