/*
 * Turns each request WebKit makes for the registered scheme into a call to serve_local, and its
 * result into a WebKit response. register_local_scheme gives the web context one heap-allocated
 * Sources, which comes back to on_request as user data with every request and is deleted by the
 * callback registered beside it. The handler keeps nothing between requests, and the body bytes
 * are shared with the response rather than copied.
 */
#include "shell/gtk/local_scheme.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/local_origin.h"
#include "shell/manifest.h"

namespace cantorio::shell {
namespace {

// Holds references only, so deleting it leaves the assets and the byte store untouched.
struct Sources {
  const AssetTable& assets;
  ByteStore& bytes;
};

using Body = std::shared_ptr<const std::vector<std::uint8_t>>;

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* sources = static_cast<const Sources*>(data);
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  // A header that was not sent reaches serve_local as nullopt, which keeps it distinct from one
  // sent empty.
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  const char* referer = in ? soup_message_headers_get_one(in, "Referer") : nullptr;
  LocalResponse r = serve_local(sources->assets, sources->bytes, webkit_uri_scheme_request_get_uri(request),
                                origin ? std::optional<std::string_view>(origin) : std::nullopt,
                                referer ? std::optional<std::string_view>(referer) : std::nullopt);
  // Read before the next line moves r.body away; a response without a body counts as 0 bytes.
  const auto size = r.body ? r.body->size() : 0;
  // WebKit may read the stream after this function has returned, so a heap-held shared_ptr keeps
  // the vector alive until the last reference to the GBytes goes and the callback deletes it.
  auto* keep = new Body(std::move(r.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      size ? (*keep)->data() : nullptr, size, [](gpointer p) { delete static_cast<Body*>(p); }, keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, r.status, soup_status_get_phrase(r.status));
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(out, "Content-Type", r.content_type.c_str());
  soup_message_headers_set_content_length(out, static_cast<goffset>(size));
  // The response takes ownership of the headers, so they are not released here as the stream and
  // response are.
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const AssetTable& assets, ByteStore& bytes) {
  const std::string scheme(manifest::kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_request, new Sources{assets, bytes},
                                         [](gpointer data) { delete static_cast<Sources*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace cantorio::shell
