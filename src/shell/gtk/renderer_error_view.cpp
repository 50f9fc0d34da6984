/*
 * Builds a centred column of a bold title, an explanation and a retry button, and returns the
 * outermost box together with the button. No signal is connected here, so the button does nothing
 * until the caller connects it. The widgets come back unshown and the box belongs to no container
 * yet.
 */
#include "shell/gtk/renderer_error_view.h"

namespace cantorio::shell {
namespace {

constexpr const char* kRendererFailedTitle = "La pagina del programa se detuvo dos veces seguidas.";
constexpr const char* kRendererFailedDetail =
    "Pulse Volver a intentar para cargarla de nuevo. Si vuelve a ocurrir, cierre el programa y abralo otra vez.";
constexpr const char* kRetryLabel = "Volver a intentar";

}  // namespace

RendererErrorView build_renderer_error_view() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(box, 32);
  gtk_widget_set_margin_end(box, 32);
  GtkWidget* title = gtk_label_new(nullptr);
  // Escaping keeps a '&' or '<' in the title from being read as markup. The string is newly
  // allocated, and the label keeps its own copy, hence the g_free after it is set.
  gchar* markup = g_markup_printf_escaped("<big><b>%s</b></big>", kRendererFailedTitle);
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
  GtkWidget* detail = gtk_label_new(kRendererFailedDetail);
  gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(detail), 60);
  gtk_label_set_justify(GTK_LABEL(detail), GTK_JUSTIFY_CENTER);
  GtkWidget* retry = gtk_button_new_with_label(kRetryLabel);
  gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), detail, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), retry, FALSE, FALSE, 0);
  return {box, retry};
}

}  // namespace cantorio::shell
