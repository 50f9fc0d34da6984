/*
 * Builds the content manager that carries page messages to native code, and turns one such message
 * into a bridge call and its reply. The handler is registered in the isolated world, so page
 * scripts cannot reach it directly. A reply may come after the signal handler has returned, so the
 * objects needed to send it are kept alive until then.
 */
#include "shell/gtk/bridged_content.h"

#include <string>

#include "shell/bridge_scripts.h"
#include "shell/manifest.h"

namespace cantorio::shell {
namespace {

constexpr const char* kHandlerName = "cantorio";

}  // namespace

WebKitUserContentManager* new_bridged_content_manager(GCallback on_message, gpointer data) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
  // The signal's detail is the handler name, so on_message runs only for messages posted to that
  // handler.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(), on_message,
                   data);
  const std::string allow = std::string(manifest::kOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* isolated =
      webkit_user_script_new_for_world(kBridgeIsolatedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  WebKitUserScript* page = webkit_user_script_new(kBridgePageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, isolated);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(isolated);
  webkit_user_script_unref(page);
  return content;
}

void answer_script_message(Bridge& bridge, JSCValue* value, WebKitScriptMessageReply* reply) {
  // A value that is not a string becomes an empty message and still goes through the bridge, so
  // the page gets an answer to it too.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const std::string message = text ? text : "";
  g_free(text);
  // The value only lends its context, and the reply belongs to the signal, so both need a
  // reference of their own to outlast this call.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  // Copies of this lambda share the same two raw pointers, and running one gives up both
  // references. It must run once per message: without a run they leak and the page's promise stays
  // pending.
  auto answer = [js, reply](const std::string& envelope) {
    // The envelope is JSON text: it holds no NUL byte.
    JSCValue* result = jsc_value_new_string(js, envelope.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  // Nothing may unwind into the toolkit's C frames.
  try {
    bridge.handle(message, answer);
  } catch (const std::exception& e) {
    answer(Bridge::error_envelope(e.what()));
  } catch (...) {
    answer(Bridge::error_envelope("unknown failure"));
  }
}

}  // namespace cantorio::shell
