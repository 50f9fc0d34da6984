#pragma once
// The embedded site as a server answers it: one asset of the pack by the request's path,
// with the headers every server of the program sends with the site's files. The app
// window's host and the network share answer the site the same way.

#include "http_server/message.h"
#include "shell/assets.h"

namespace cantorio::shell {

// The asset the request's path names, or 404.
http_server::Response site_asset(const AssetTable& assets, const http_server::Request& request);

}  // namespace cantorio::shell
