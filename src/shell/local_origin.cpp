/*
 * Turns one request URI into a response: the origin check comes first, then the private bytes
 * path, where a token is exchanged for stored bytes, and last the embedded assets. Refusals are
 * plain-text 404 or 403 responses that the caller can send like any other.
 */
#include "shell/local_origin.h"

#include "shell/manifest.h"
#include "shell/navigation.h"

namespace cantorio::shell {
namespace {

LocalResponse text_response(int status, const std::string& text) {
  LocalResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  return r;
}

// Raw bytes go only to the local origin's own pages.
bool from_local_page(std::optional<std::string_view> origin, std::optional<std::string_view> referer) {
  // An Origin header decides alone when there is one, even if the Referer is local. With neither
  // header the answer is no.
  if (origin) return *origin == manifest::kOrigin;
  return referer && is_local_origin_uri(*referer);
}

}  // namespace

LocalResponse serve_local(const AssetTable& assets, ByteStore& bytes, std::string_view uri,
                          std::optional<std::string_view> origin, std::optional<std::string_view> referer) {
  if (!is_local_origin_uri(uri)) return text_response(404, "asset not found: " + std::string(uri));
  std::string_view path = uri.substr(manifest::kOrigin.size());
  if (path.empty() || path.front() != '/') path = std::string_view("/");  // "app://localhost" or "...?q"

  if (path.starts_with(manifest::kBytesPath)) {
    // Checked before the take, so a refused request leaves the token unspent.
    if (!from_local_page(origin, referer)) return text_response(403, "forbidden");
    const std::string token(strip_query_and_fragment(path.substr(manifest::kBytesPath.size())));
    auto taken = bytes.take(token);
    if (!taken) return text_response(404, "not found");
    LocalResponse r;
    r.content_type = "application/octet-stream";
    r.body = std::move(*taken);
    return r;
  }

  AssetLookup found = assets.load(path);
  if (!found.found) return text_response(404, found.error);
  LocalResponse r;
  r.content_type = std::move(found.asset.content_type);
  // The asset's bytes are moved into the shared body, which spares a copy of the whole file.
  r.body = std::make_shared<const std::vector<std::uint8_t>>(std::move(found.asset.bytes));
  return r;
}

}  // namespace cantorio::shell
