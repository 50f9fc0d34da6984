#pragma once
// The projection's audience window on WebKitGTK: a second top-level window, full screen on
// the chosen monitor, whose web view shows the audience page. On the operator's own
// monitor it is an ordinary window instead, which Escape or a double click closes: full
// screen there, it would cover the operator's window and its controls for good. It shares the main view's
// web context (so the same storage, and the channel over which the two pages talk) and
// settings, and has its own bridge under the window label "projection", locked to the
// local origin like the main one and granted nothing. It follows the monitors: when its
// monitor goes, the window closes quietly; when a monitor of the same description
// returns, it opens there again. Every change is reported to the main page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.h"
#include "shell/page_events.h"
#include "shell/projection.h"

namespace cantorio::shell {

class ProjectionWindow final : public ProjectionControl {
 public:
  // Sends an event to the main page.
  using Emit = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

  // `own_command` tells the program's command names, which this window's page may not call.
  ProjectionWindow(WebKitWebView* main_view, GtkWidget* main_window, MainThreadPoster post, Emit emit,
                   std::function<bool(std::string_view)> own_command);
  ~ProjectionWindow() override;
  ProjectionWindow(const ProjectionWindow&) = delete;
  ProjectionWindow& operator=(const ProjectionWindow&) = delete;

  nlohmann::ordered_json status() override;
  nlohmann::ordered_json open(const std::optional<MonitorDescription>& wanted) override;
  nlohmann::ordered_json close() override;

 private:
  class AudienceHost;

  void refresh_monitors();
  void apply();
  void place(const MonitorInfo& monitor);
  void create_window(bool windowed);
  void destroy_window();
  void end_soon();
  void report();

  GdkScreen* screen() const;

  static void on_monitors_changed(GdkDisplay*, GdkMonitor*, gpointer self);
  static void on_screen_changed(GdkScreen*, gpointer self);
  static gboolean on_idle_refresh(gpointer self);
  static void on_window_destroyed(GtkWidget*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_end(gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);

  WebKitWebView* main_view_;
  GtkWidget* main_window_;
  Emit emit_;
  GdkDisplay* display_;
  std::unique_ptr<AudienceHost> host_;
  std::unique_ptr<Bridge> bridge_;
  ProjectionSession session_;
  std::vector<MonitorInfo> monitors_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::optional<MonitorInfo> shown_on_;
  bool windowed_ = false;  // on the operator's monitor: an ordinary window
  guint idle_ = 0;
  guint end_ = 0;
};

}  // namespace cantorio::shell
