#pragma once
// The page's file-open dialog on GTK: the system's native chooser, modal to its window.

#include <gtk/gtk.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "shell/bridge.h"

namespace cantorio::shell {

// Shows the dialog over `parent`; `done` gets null, a path, or an array of paths.
void show_file_dialog(GtkWindow* parent, const FileDialogOptions& options,
                      std::function<void(nlohmann::ordered_json)> done);

}  // namespace cantorio::shell
