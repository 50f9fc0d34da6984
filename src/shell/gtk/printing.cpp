/*
 * Prints a web view through the engine's print operation, from an idle callback rather than in the
 * caller's stack. The queued callback owns a reference to the view and drops it on each way out.
 * The operation has a separate lifetime: once a job starts it must outlive the callback, so its
 * own "finished" signal releases it. An automation build first tries a print to file and falls
 * back to the dialog.
 */
#include "shell/gtk/printing.h"

#include <string>

namespace cantorio::shell {
namespace {

// The operation holds itself until the engine says it has finished (or it was cancelled).
void release_when_finished(WebKitPrintOperation* operation) {
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                   nullptr);
}

#ifdef CANTORIO_AUTOMATION
// The test build's printer: a PDF on A4 at the path the environment names. When the job
// ends, "<path>.done" or "<path>.failed" (holding the error) says so, so a test waits on a
// file rather than on time.
void mark(const char* path, const char* suffix, const char* text) {
  const std::string marker = std::string(path) + suffix;
  // Written under a temporary name and renamed, so a waiting test never reads half a marker.
  g_file_set_contents(marker.c_str(), text, -1, nullptr);
}

bool print_to_test_file(WebKitPrintOperation* operation) {
  const char* target = g_getenv("CANTORIO_TEST_PRINT_TO");
  // False leaves the operation untouched for the dialog. A relative path also ends there, as it
  // has no file URI.
  if (!target || !*target) return false;
  gchar* uri = g_filename_to_uri(target, nullptr, nullptr);
  if (!uri) return false;
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size_and_default_margins(setup, a4);
  gtk_paper_size_free(a4);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(settings);
  g_object_unref(setup);

  // Both handlers share this copy; only the "finished" closure frees it, so it is released once.
  gchar* path = g_strdup(target);
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     mark(static_cast<const char*>(data), ".failed", error ? error->message : "unknown");
                   }),
                   path);
  g_signal_connect_data(
      operation, "finished",
      G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) { mark(static_cast<const char*>(data), ".done", ""); }),
      path, +[](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
  release_when_finished(operation);
  webkit_print_operation_print(operation);
  return true;
}
#endif

gboolean print_now(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
#ifdef CANTORIO_AUTOMATION
  if (print_to_test_file(operation)) {
    g_object_unref(view);
    return G_SOURCE_REMOVE;
  }
#endif
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // A view outside a window is its own topmost widget, hence the check before the cast.
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  if (webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    release_when_finished(operation);
  } else {
    // A cancelled dialog starts no job, so no "finished" would come to release the operation.
    g_object_unref(operation);
  }
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

void print_view(WebKitWebView* view) { g_idle_add(&print_now, g_object_ref(view)); }

}  // namespace cantorio::shell
