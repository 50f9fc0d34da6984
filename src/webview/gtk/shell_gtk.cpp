// The WebKitGTK backend of the shell: the main window, its web view, the local origin,
// the page bridge's transport, navigation policy and the file-open dialog. The
// projection's audience window is gtk/projection_window.

#include <webkit2/webkit2.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "application.h"
#include "bridge.h"
#include "gl_probe.h"
#include "gtk/bridged_content.h"
#include "gtk/projection_window.h"
#include "media_warmup.h"
#include "lib/identity.h"
#include "local_origin.h"
#include "main_loop.h"
#include "navigation.h"
#include "renderer_restarts.h"
#include "shell/manifest.h"

namespace cantorio::webview {
namespace {


// Shown in place of the page when its renderer died twice in a short while.
constexpr const char* kRendererFailedTitle = "La pagina del programa se detuvo dos veces seguidas.";
constexpr const char* kRendererFailedDetail =
    "Pulse Volver a intentar para cargarla de nuevo. Si vuelve a ocurrir, cierre el programa y abralo otra vez.";
constexpr const char* kRetryLabel = "Volver a intentar";
constexpr const char* kPageChild = "page";
constexpr const char* kErrorChild = "error";

// Returns the path as valid UTF-8, which the JSON sent to the page needs. If the file name cannot
// be converted, g_utf8_make_valid puts U+FFFD in place of the bad bytes, so the result can be
// shown but no longer matches the name on disk byte for byte. Both GLib calls allocate, so the
// single g_free covers either branch.
std::string to_utf8_path(const char* filename) {
  gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
  if (!utf8) utf8 = g_utf8_make_valid(filename, -1);
  std::string out(utf8);
  g_free(utf8);
  return out;
}

// "zip" -> "*.[zZ][iI][pP]": GTK 3 matches patterns case-sensitively.
std::string extension_pattern(const std::string& ext) {
  if (ext == "*") return "*";
  std::string pattern = "*.";
  for (char c : ext) {
    // The cast keeps bytes above 127 from reaching the ctype macros as negative values. Such bytes
    // are not ASCII letters, so a UTF-8 sequence is copied unchanged. For "7z" the digit is copied
    // and the letter expanded, giving "*.7[zZ]".
    const auto u = static_cast<unsigned char>(c);
    if (g_ascii_isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(u));
      pattern += static_cast<char>(g_ascii_toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A wildcard inside an extension is bracketed so that it stands for itself: "a*" becomes
      // "*.[aA][*]".
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string user_dir(const char* base) {
  gchar* dir = g_build_filename(base, std::string(identity::kIdentifier).c_str(), "webview", nullptr);
  std::string out(dir);
  g_free(dir);
  return out;
}

// The shell is both the application and the host that the bridge calls back into. The constructor
// wires the members, build() creates the window and starts the first load, and run() blocks until
// the window is destroyed. The signal handlers are static functions that get the shell as a raw
// pointer, so it must stay at one address and outlive its window.
class GtkShell final : public Application, public PageHost {
 public:
  // Members are initialised in declaration order, so bytes_ must stay declared before bridge_,
  // which receives it here. The bridge also receives *this before build() has run, when view_ and
  // window_ are still null.
  GtkShell(Context context, BuildOptions options, OwnCommands commands, std::shared_ptr<PageEventSink> events)
      : context_(std::move(context)),
        options_(options),
        events_(std::move(events)),
        bytes_(std::make_shared<ByteStore>()),
        bridge_(std::move(commands), *this, bytes_, post_to_main, std::string(manifest::kMainWindow.label)) {
    bridge_.set_dialogs_registered(options_.file_dialog);
  }

  // Destroying the window runs on_window_destroy at once, while the members it uses still exist.
  // If the user has already closed the window, or build() threw before creating it, window_ is
  // null and that step is skipped.
  ~GtkShell() override {
    stop_page_events();
    if (window_) gtk_widget_destroy(window_);
    if (web_context_) g_object_unref(web_context_);
  }

  // Meant to be called once, before run(). Throws BuildError when there is no display. At that
  // point window_ and web_context_ are still null, which the destructor accepts.
  void build() {
    // Unlike gtk_init, the check variant returns on failure instead of ending the process, so the
    // caller gets an exception to handle.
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
    // The context holds its own reference to the data manager, so the local one is dropped here.
    g_object_unref(data);
    webkit_web_context_set_spell_checking_enabled(web_context_, FALSE);

    const std::string scheme(manifest::kScheme);
    // The shell is passed as bare user data with no destroy function: the context does not own it.
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &GtkShell::on_local_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // Registered as secure, the scheme's pages get the web features reserved for secure contexts.
    // Registered for CORS, the scheme can be the target of cross-origin requests under the usual
    // header checks. Both must be in place before the first load.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

#ifdef CANTORIO_AUTOMATION
    // Test build only: lets WebKitWebDriver drive this window.
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
#endif

    // The bridge: the native handler lives in an isolated world; the page-facing relay
    // in the page's world. Both only in the top frame and only on the local origin.
    WebKitUserContentManager* content =
        new_bridged_content_manager(G_CALLBACK(&GtkShell::on_script_message), this);

    WebKitSettings* settings = webkit_settings_new();
    // Acceleration is switched off either on request through the build options or because of what
    // the GL probe found. Otherwise the engine's own policy stays.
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
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    // The context, content manager and website policies can be given only at construction, so they
    // must be complete by now. WebKit has no setters for them on an existing view.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, "settings", settings, "website-policies", policies,
#ifdef CANTORIO_AUTOMATION
                                         "is-controlled-by-automation", TRUE,
#endif
                                         nullptr));
    // The view took its own references to these three, so the ones held since their creation are
    // released.
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    // The page's window.close() does not end the program: the "close" signal is left
    // unanswered, and the window closes only from its own close button. A driver ending
    // its session closes the window the same way, and the test build must then end, or
    // it would outlive the driver with a blank window.
#ifdef CANTORIO_AUTOMATION
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       auto* shell = static_cast<GtkShell*>(self);
                       if (shell->window_ != nullptr) gtk_widget_destroy(shell->window_);
                     }),
                     this);
#endif
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&GtkShell::on_zoom_changed), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(&GtkShell::on_scroll), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(&GtkShell::on_key_press), this);
    // Files dropped onto the window are the shell's: the page gets no browser drop and
    // the view never opens them.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&GtkShell::on_drag_motion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkShell::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkShell::on_drag_data_received), this);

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
    // The mask makes GTK read just the minimum size, so the zeroed fields of the structure have no
    // effect.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // Both children stay in the stack for the life of the window. A renderer failure switches
    // which one shows, and the same web view is reused when the user retries.
    stack_ = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(stack_), GTK_WIDGET(view_), kPageChild);
    gtk_stack_add_named(GTK_STACK(stack_), build_error_view(), kErrorChild);
    gtk_container_add(GTK_CONTAINER(window_), stack_);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_window_destroy), this);

    // The callback holds a raw pointer to the shell while the sink is shared and may outlive it.
    // stop_page_events() must therefore clear the target before the shell or its window goes.
    events_->set_target([this](const std::string& event, const nlohmann::ordered_json& payload) {
      bridge_.emit(event, payload);
    });

    // Created after the view and the window because it takes both. Its events reach the page
    // through the same bridge as those of the commands.
    projection_ = std::make_unique<ProjectionWindow>(
        view_, window_, post_to_main,
        [this](const std::string& event, const nlohmann::ordered_json& payload) { bridge_.emit(event, payload); });
    bridge_.set_projection(projection_.get());

    // The order matters: a GtkStack switches only to a child that is itself visible, so show_all
    // has to come before the page is selected.
    gtk_widget_show_all(window_);
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), kPageChild);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    // Loading comes last, when the handlers, the event target and the projection are already
    // connected, so the first page finds them ready.
    webkit_web_view_load_uri(view_, std::string(manifest::kStartUrl).c_str());
  }

  // Blocks until on_window_destroy quits the main loop. With no window there would be nothing to
  // end the loop, so it returns at once.
  void run() override {
    if (window_) gtk_main();
  }

  // PageHost
  bool page_is_local() const override {
    // False before the first load has set an address, after the window is destroyed, and while the
    // view shows a foreign address.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && is_local_origin_uri(uri);
  }

  // Returns at once; `done` runs later from the main loop, when the user answers. It receives null
  // on cancel, an array of paths when `multiple` is set (even for a single file), or one path
  // string otherwise.
  void show_open_dialog(const FileDialogOptions& options, std::function<void(nlohmann::json)> done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), GTK_WINDOW(window_),
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      std::string name = f.name;
      if (name.empty()) {
        // A filter without a name is labelled by its extensions: {"zip", "mp3"} gives "*.zip,
        // *.mp3". The empty name marks the first round, which takes no comma.
        for (const auto& ext : f.extensions) name += (name.empty() ? "*." : ", *.") + ext;
      }
      gtk_file_filter_set_name(filter, name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!options.default_path.empty()) {
      // A default path that is a folder is opened, and one that is a file is selected in its
      // folder. A path that does not exist is ignored and the dialog starts where GTK chooses.
      if (g_file_test(options.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
      } else if (g_file_test(options.default_path.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, options.default_path.c_str());
      }
    }
    struct Pending {
      bool multiple;
      std::function<void(nlohmann::json)> done;
    };
    // Owned by the signal connection: the destroy function given below deletes it when the handler
    // is disconnected, which happens when the dialog is finalised.
    auto* pending = new Pending{options.multiple, std::move(done)};
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          nlohmann::json result = nullptr;
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
            nlohmann::json paths = nlohmann::json::array();
            for (GSList* l = files; l; l = l->next) paths.push_back(to_utf8_path(static_cast<const char*>(l->data)));
            g_slist_free_full(files, g_free);
            if (p->multiple) {
              result = paths;
            } else if (!paths.empty()) {
              result = paths.front();
            }
          }
          // Moved to the stack so that the callback stays alive while it runs, whatever becomes of
          // the dialog and its Pending.
          auto done = std::move(p->done);
          p->done = nullptr;
          done(result);
          // A native dialog is not owned by GTK. The reference from its creation kept it alive
          // while it was shown, and dropping it here also leads to the release of Pending.
          g_object_unref(d);
        }),
        pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  // Needs a live window. GTK measures in logical pixels while the page is given physical ones, so
  // sizes are multiplied by the scale: a view of 1200 by 800 at scale 2 answers 2400 by 1600. An
  // unknown query answers null.
  nlohmann::json window_query(std::string_view query) override {
    GtkWindow* win = GTK_WINDOW(window_);
    const int scale = gtk_widget_get_scale_factor(window_);
    // There is no GdkWindow until the widget is realised. Until then the state has no flags set
    // and the outer size is 0 by 0.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    if (query == "title") return gtk_window_get_title(win) ? gtk_window_get_title(win) : "";
    if (query == "scale_factor") return scale;
    if (query == "is_maximized") return gtk_window_is_maximized(win) != FALSE;
    if (query == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (query == "is_focused") return gtk_window_is_active(win) != FALSE;
    if (query == "is_visible") return gtk_widget_is_visible(window_) != FALSE;
    if (query == "inner_size") {
      // Measured on the view rather than the window, so title bar and borders are left out. The
      // outer size below takes the whole frame.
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

  // Dropped silently when the page is not local, so a foreign document receives no events and a
  // destroyed window is not touched.
  void deliver_event(const std::string& event_json) override {
    if (!page_is_local()) return;
    // The JSON text is wrapped as a JSON string, which makes it a quoted and escaped script
    // literal. The text {"n":1} becomes __cantorioDeliver("{\"n\":1}"), so quotes or line breaks
    // in a payload cannot end the argument early.
    const std::string script = "__cantorioDeliver(" + dump_json(nlohmann::ordered_json(event_json)) + ")";
    // No completion callback is given: delivery is not awaited and a script error is not reported
    // back.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }

 private:
  // A replacement for the page, hidden until the renderer fails for good.
  GtkWidget* build_error_view() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(box, 32);
    gtk_widget_set_margin_end(box, 32);
    GtkWidget* title = gtk_label_new(nullptr);
    gchar* markup = g_markup_printf_escaped("<big><b>%s</b></big>", kRendererFailedTitle);
    gtk_label_set_markup(GTK_LABEL(title), markup);
    g_free(markup);
    gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
    GtkWidget* detail = gtk_label_new(kRendererFailedDetail);
    gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(detail), 60);
    gtk_label_set_justify(GTK_LABEL(detail), GTK_JUSTIFY_CENTER);
    // Kept in a member because on_web_process_terminated moves the keyboard focus to it.
    retry_ = gtk_button_new_with_label(kRetryLabel);
    gtk_widget_set_halign(retry_, GTK_ALIGN_CENTER);
    g_signal_connect(retry_, "clicked", G_CALLBACK(&GtkShell::on_retry), this);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), detail, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), retry_, FALSE, FALSE, 0);
    return box;
  }

  // Events still queued or emitted by commands that outlive the window go nowhere.
  void stop_page_events() { events_->set_target({}); }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    answer_script_message(static_cast<GtkShell*>(self)->bridge_, value, reply);
    // TRUE claims the message, so WebKit leaves the answer to the reply object, which may be
    // completed later.
    return TRUE;
  }

  // Answers one request for the local scheme. The asset table and the byte store supply the
  // content through serve_local, which also gets the Origin and Referer headers, with an absent
  // header passed as nullopt rather than as an empty string.
  static void on_local_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    const char* referer = in ? soup_message_headers_get_one(in, "Referer") : nullptr;
    LocalResponse r = serve_local(shell->context_.assets, *shell->bytes_, webkit_uri_scheme_request_get_uri(request),
                                  origin ? std::optional<std::string_view>(origin) : std::nullopt,
                                  referer ? std::optional<std::string_view>(referer) : std::nullopt);
    const auto size = r.body ? r.body->size() : 0;
    // The body is served without copying. This heap-allocated shared_ptr keeps the bytes alive
    // while WebKit reads the stream, and the free function of the GBytes deletes it. With no body
    // the size is 0 and the data pointer null, but the holder is still released the same way.
    auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(std::move(r.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        size ? (*keep)->data() : nullptr, size,
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, r.status, soup_status_get_phrase(r.status));
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(out, "Content-Type", r.content_type.c_str());
    soup_message_headers_set_content_length(out, static_cast<goffset>(size));
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static void open_externally(const char* uri) {
    GError* error = nullptr;
    // A failed launch is dropped without telling the page; the error is cleared because GLib
    // allocated it.
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      g_clear_error(&error);
    }
  }

  // Returning TRUE means that the decision has been settled here with use or ignore. FALSE passes
  // it on to WebKit's default handling.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;  // responses: the engine's default
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A followed link counts as the user's wish even when the engine does not report a gesture.
    // classify_navigation gets this flag together with the address.
    const bool user = webkit_navigation_action_is_user_gesture(action) ||
                      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const NavigationVerdict verdict = classify_navigation(uri ? uri : "", user);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // The program has one window: a new-window request never opens one.
      if (verdict == NavigationVerdict::kOpenExternally) open_externally(uri);
      // Reached for each verdict, so a local address that asks for a new window is refused too.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    switch (verdict) {
      case NavigationVerdict::kAllow:
        webkit_policy_decision_use(decision);
        break;
      case NavigationVerdict::kOpenExternally:
        open_externally(uri);
        webkit_policy_decision_ignore(decision);
        break;
      case NavigationVerdict::kBlock:
        webkit_policy_decision_ignore(decision);
        break;
    }
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    // window.open(): never a second window; a web address the user asked for goes to
    // the system's browser.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (classify_navigation(uri ? uri : "", webkit_navigation_action_is_user_gesture(action)) ==
        NavigationVerdict::kOpenExternally) {
      open_externally(uri);
    }
    // A null widget tells WebKit that no new view was made, so window.open() yields no window.
    return nullptr;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document: the listeners of the previous one are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->bridge_.reset_page();
    // After the first page, not before: the scan must not slow the start.
    if (event == WEBKIT_LOAD_FINISHED) warm_media_registry();
  }

  // Runs when the user closes the window and when the destructor destroys it. The event target
  // goes first, then the bridge's pointer to the projection, and then the projection itself, so
  // the bridge is not left with a dangling pointer. The widget pointers become null because
  // page_is_local(), run() and the destructor test them. Quitting the loop lets run() return.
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

  // The view survives the death of its renderer process and can load again. The bridge first
  // forgets the dead page; then restarts_ decides, from the time of this death, between a silent
  // reload and the error view.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->bridge_.reset_page();
    // A dead renderer would leave an empty window: start the page again, once.
    if (shell->restarts_.reload_after_death(RendererRestarts::Clock::now())) {
      webkit_web_view_load_uri(view, std::string(manifest::kStartUrl).c_str());
      return;
    }
    gtk_stack_set_visible_child_name(GTK_STACK(shell->stack_), kErrorChild);
    // The hidden view can no longer take keys, so focus moves to the button and the keyboard alone
    // is enough to retry.
    gtk_widget_grab_focus(shell->retry_);
  }

  // Leaves restarts_ untouched, so a new death soon after a retry is still judged together with
  // the earlier ones.
  static void on_retry(GtkButton*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    gtk_stack_set_visible_child_name(GTK_STACK(shell->stack_), kPageChild);
    gtk_widget_grab_focus(GTK_WIDGET(shell->view_));
    webkit_web_view_load_uri(shell->view_, std::string(manifest::kStartUrl).c_str());
  }

  static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    // Setting the level emits this signal again. The second call finds 1.0 and does nothing, so
    // the test is what ends the recursion.
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    // Ctrl + wheel would zoom: the page is laid out for its own scale.
    return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
  }

  // Swallows the zoom shortcuts of the main keys and the keypad. Equal is included because on many
  // layouts plus shares its key, so Ctrl and that key arrive as equal. Without Ctrl the same keys
  // reach the page for typing.
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_minus:
      case GDK_KEY_0:
      case GDK_KEY_KP_Add:
      case GDK_KEY_KP_Subtract:
      case GDK_KEY_KP_0:
        return TRUE;
      default:
        return FALSE;
    }
  }

  // Looks at the formats that the drag offers, not at its data, so it can already answer while the
  // pointer is moving.
  static bool carries_files(GdkDragContext* context) {
    const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    }
    return false;
  }

  // TRUE marks the window as a drop target, and the copy status makes the pointer show that files
  // are accepted.
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(context)) return FALSE;  // drags inside the page stay the page's
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self) {
    if (!carries_files(context)) return FALSE;
    auto* shell = static_cast<GtkShell*>(self);
    // The files arrive later, in on_drag_data_received, so the drop point is stored until then.
    shell->drop_x_ = x;
    shell->drop_y_ = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer self) {
    if (!carries_files(context)) return;
    // Keeps the web view's own handler from running after this one; otherwise it would treat the
    // files as a browser drop.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto* shell = static_cast<GtkShell*>(self);
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** u = uris; *u; ++u) {
        if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
          paths.push_back(to_utf8_path(file));
          g_free(file);
        }
      }
      g_strfreev(uris);
    }
    // Called even when no path was found, so that the source learns how the drag ended. The FALSE
    // asks it not to delete its files, since this is a copy.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty()) return;
    // Event positions are in logical pixels and the page gets physical ones: a drop at 100, 40
    // with scale 2 is reported as 200, 80.
    const int scale = gtk_widget_get_scale_factor(widget);
    shell->bridge_.emit("window://drag-drop",
                        {{"paths", paths}, {"position", {{"x", shell->drop_x_ * scale}, {"y", shell->drop_y_ * scale}}}});
  }

#ifdef CANTORIO_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(identity::kProductName).c_str());
    webkit_application_info_set_version(info, 2, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       // The driver is given the window's existing view instead of a new one, so
                       // it works on the same page a user would see.
                       return static_cast<GtkShell*>(data)->view_;
                     }),
                     self);
  }
#endif

  Context context_;
  BuildOptions options_;
  std::shared_ptr<PageEventSink> events_;
  // Shared by the bridge and on_local_request, so bytes put there by one side can be fetched by
  // the page through a local address.
  std::shared_ptr<ByteStore> bytes_;
  Bridge bridge_;
  // The shell owns a reference to the context, released in the destructor. The widgets below
  // belong to the window and are cleared when it is destroyed.
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* stack_ = nullptr;
  GtkWidget* retry_ = nullptr;
  RendererRestarts restarts_;
  int drop_x_ = 0;
  int drop_y_ = 0;
  std::unique_ptr<ProjectionWindow> projection_;
};

}  // namespace

// The sink exists before the shell and is shared with it. It hands its work to the main thread
// through post_to_main, and GtkShell::build() gives it a target.
Builder::Builder() : events_(std::make_shared<PageEventSink>(post_to_main)) {}

// The shell is already held by the unique_ptr when its build() runs, so a BuildError destroys the
// half-built shell on its way to the caller.
std::unique_ptr<Application> Builder::build(Context context) {
  auto shell = std::make_unique<GtkShell>(std::move(context), options_, commands_, events_);
  shell->build();
  return shell;
}

}  // namespace cantorio::webview
