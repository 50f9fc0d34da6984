#pragma once
// Printing the page of the main window for the bridge's print facility: the engine's print
// operation on the page as it is, shown to the person in the print dialog over the window.
// The page's own window.print() is not used: it stops the page's process until the dialog
// closes and prints from inside that stop. In the test build, when CANTORIO_TEST_PRINT_TO
// names a file, the same operation prints there as PDF without a dialog.

#include <webkit2/webkit2.h>

namespace cantorio::shell {

// Starts printing `view` from the main loop's next turn (never from inside the page's call,
// where a dialog's own loop would run under the engine's callback); returns at once.
void print_view(WebKitWebView* view);

}  // namespace cantorio::shell
