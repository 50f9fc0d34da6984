/*
 * Turns the page's dialog options into a native GTK chooser and hands the person's choice back
 * through a callback as JSON. Showing the dialog does not wait: the call returns and the answer
 * comes later from the main loop, through the response handler. Until then the dialog's one
 * reference stays open and a small heap record carries the callback; the handler drops the first,
 * and the signal closure frees the second.
 */
#include "shell/gtk/file_dialog.h"

#include <string>
#include <utility>

#include "shell/gtk/file_names.h"

namespace cantorio::shell {
namespace {

// "zip" -> "*.[zZ][iI][pP]": GTK 3 matches patterns case-sensitively.
std::string extension_pattern(const std::string& ext) {
  if (ext == "*") return "*";
  std::string pattern = "*.";
  for (char c : ext) {
    const auto u = static_cast<unsigned char>(c);
    if (g_ascii_isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Wildcard characters are bracketed to match themselves: "a*" becomes "*.[aA][*]".
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

struct Pending {
  bool multiple;
  std::function<void(nlohmann::ordered_json)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Stays null on cancel, or when a single choice yields no path. A multiple choice gives an array
  // even for one file.
  nlohmann::ordered_json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (GSList* l = files; l; l = l->next) paths.push_back(to_utf8_path(static_cast<const char*>(l->data)));
    g_slist_free_full(files, g_free);
    if (pending->multiple) {
      result = paths;
    } else if (!paths.empty()) {
      result = paths.front();
    }
  }
  // The callback is moved out first, so it no longer depends on the record, which goes with the
  // dialog's handlers.
  auto done = std::move(pending->done);
  pending->done = nullptr;
  done(result);
  g_object_unref(dialog);
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const FileDialogOptions& options,
                      std::function<void(nlohmann::ordered_json)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = f.name;
    if (name.empty()) {
      // An unnamed filter is labelled by its extensions: "png" and "jpg" give "*.png, *.jpg".
      for (const auto& ext : f.extensions) name += (name.empty() ? "*." : ", *.") + ext;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!options.default_path.empty()) {
    // A folder is opened, an existing file is preselected, and a path that does not exist is
    // ignored.
    if (g_file_test(options.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
    } else if (g_file_test(options.default_path.c_str(), G_FILE_TEST_EXISTS)) {
      gtk_file_chooser_set_filename(chooser, options.default_path.c_str());
    }
  }
  auto* pending = new Pending{options.multiple, std::move(done)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(&on_response), pending,
      +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace cantorio::shell
