#pragma once
// The page bridge's transport on WebKitGTK, for every web view of the program: a content
// manager whose native message handler lives in an isolated script world and whose
// page-facing relay is injected at document start, both only in the top frame and only on
// the local origin; and the answer to one message of that handler.

#include <webkit2/webkit2.h>

#include "shell/bridge.h"

namespace cantorio::shell {

// The isolated world of the bridge's native end; events are delivered by running script there.
inline constexpr const char* kBridgeWorld = "cantorio-bridge";

// A new content manager with the bridge's scripts; its message signal calls `on_message`
// (a handler of "script-message-with-reply-received") with `data`.
WebKitUserContentManager* new_bridged_content_manager(GCallback on_message, gpointer data);

// Hands one message of the page to `bridge` and sends its reply back to the page.
void answer_script_message(Bridge& bridge, JSCValue* value, WebKitScriptMessageReply* reply);

}  // namespace cantorio::shell
