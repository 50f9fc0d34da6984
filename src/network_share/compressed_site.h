#pragma once
// The embedded site for phones on the local network, compressed: a phone on shared Wi-Fi
// waits for every byte, and a browser accepts only gzip over plain HTTP. Each text file is
// compressed once, on its first request, and kept for the next phones.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http_server/message.h"
#include "shell/assets.h"

namespace cantorio::network_share {

// Whether an Accept-Encoding field's value admits gzip (a q of 0 refuses it).
bool accepts_gzip(std::string_view accept_encoding);

// Whether a file of this media type is worth compressing (text, scripts, JSON, SVG).
bool compressible(std::string_view content_type);

// The gzip stream of `bytes`, or nothing when compressing fails.
std::optional<std::string> gzip(std::string_view bytes);

class CompressedSite {
 public:
  // All compressed copies together stay under this many bytes; beyond it a file is
  // compressed for each request instead of kept.
  explicit CompressedSite(std::size_t cache_limit = std::size_t{32} << 20) : cache_limit_(cache_limit) {}

  // The site's answer to `request`, gzip-compressed when the client takes it and it pays.
  http_server::Response answer(const shell::AssetTable& assets, const http_server::Request& request);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> cache_;  // by request path
  std::size_t cached_bytes_ = 0;
  std::size_t cache_limit_;
};

}  // namespace cantorio::network_share
