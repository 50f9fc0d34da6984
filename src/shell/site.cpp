// The embedded site's files answered from the asset pack.
#include "shell/site.h"

#include <string>

#include "http_server/request_target.h"

namespace cantorio::shell {

http_server::Response site_asset(const AssetTable& assets, const http_server::Request& request) {
  // The lookup decodes the path itself: the server's decoded segments go back escaped.
  std::string path;
  for (const auto& segment : request.path) path += "/" + http_server::escape_segment(segment);
  AssetLookup found = assets.load(path);
  if (!found.found) return http_server::Response::empty(404);
  http_server::Response r;
  r.headers.emplace_back("Content-Type", found.asset.content_type);
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body.assign(found.asset.bytes.begin(), found.asset.bytes.end());
  return r;
}

}  // namespace cantorio::shell
