// The network share's compressed site files.
#include "network_share/compressed_site.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "http_server/request_target.h"
#include "shell/site.h"

namespace cantorio::network_share {
namespace {

// Smaller files gain less than the header and the work cost.
constexpr std::size_t kMinimumSize = 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_letters(std::string_view a, std::string_view b) {
  // The casts matter: std::tolower is undefined for a negative char, which a header byte above 127
  // can be.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The q of one coding's parameters ("q=0.5"); 1 when it has none, 0 when it is unreadable.
double quality(std::string_view parameters) {
  while (!parameters.empty()) {
    const auto semi = parameters.find(';');
    const std::string_view p = trim(parameters.substr(0, semi));
    parameters = semi == std::string_view::npos ? std::string_view{} : parameters.substr(semi + 1);
    // Other parameters are skipped, and the first q found decides.
    if (p.size() < 2 || !same_letters(p.substr(0, 2), "q=")) continue;
    double q = 0;
    const std::string_view v = p.substr(2);
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), q);
    // The number must fill the whole value: "0.5" gives 0.5, but "0.5x" and an empty value give 0,
    // which refuses the coding.
    return ec == std::errc{} && end == v.data() + v.size() ? q : 0;
  }
  return 1;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    const std::string_view coding = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
    const auto semi = coding.find(';');
    const std::string_view name = trim(coding.substr(0, semi));
    // Only an entry named gzip decides, and the first one does: "br, gzip;q=0" passes over br and
    // then returns false. A lone "*" is passed over too, so it does not admit gzip.
    if (!same_letters(name, "gzip")) continue;
    return quality(semi == std::string_view::npos ? std::string_view{} : coding.substr(semi + 1)) > 0;
  }
  return false;
}

bool compressible(std::string_view content_type) {
  const std::string_view type = trim(content_type.substr(0, content_type.find(';')));
  return type.starts_with("text/") || type == "application/javascript" || type == "application/json" ||
         type == "application/manifest+json" || type == "image/svg+xml" || type == "application/xml";
}

std::optional<std::string> gzip(std::string_view bytes) {
  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // Asked after deflateInit2, so the bound includes the gzip wrapper. With that much room one
  // deflate call can finish the stream; any result but Z_STREAM_END counts as failure.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const auto written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

http_server::Response CompressedSite::answer(const shell::AssetTable& assets, const http_server::Request& request) {
  http_server::Response r = shell::site_asset(assets, request);
  if (r.status != 200) return r;
  const auto type = std::ranges::find_if(r.headers, [](const auto& h) { return h.first == "Content-Type"; });
  // The type iterator is used up here, before the emplace_back below may move the headers and
  // invalidate it.
  if (type == r.headers.end() || !compressible(type->second) || r.body.size() < kMinimumSize) return r;
  // The same path may be answered either way, so caches along the way keep both.
  r.headers.emplace_back("Vary", "Accept-Encoding");
  const auto accept = request.header("Accept-Encoding");
  if (!accept || !accepts_gzip(*accept)) return r;

  // The key holds the path alone, not the asset table, and entries are never dropped. One
  // CompressedSite must therefore serve a table whose files do not change.
  std::string key;
  for (const auto& segment : request.path) {
    key += '/';
    key += http_server::escape_segment(segment);
  }
  {
    // The lock covers the lookup and the copy of the body, and is released before compressing, so
    // a large file does not hold up other requests.
    std::lock_guard lock(mutex_);
    if (const auto found = cache_.find(key); found != cache_.end()) {
      r.body = found->second;
      r.headers.emplace_back("Content-Encoding", "gzip");
      return r;
    }
  }
  auto packed = gzip(r.body);
  // When gzip fails or saves nothing, the plain body goes out without Content-Encoding. Nothing is
  // cached then, so the next such request tries again.
  if (!packed || packed->size() >= r.body.size()) return r;
  r.body = std::move(*packed);
  r.headers.emplace_back("Content-Encoding", "gzip");
  std::lock_guard lock(mutex_);
  // Two threads may have compressed the same file at once: emplace keeps the first copy and
  // returns false for the second, so its bytes are counted once. With a limit of 100 and 90 bytes
  // held, a body of 20 is sent but not kept, while a later one of 10 still fits.
  if (cached_bytes_ + r.body.size() <= cache_limit_ && cache_.emplace(key, r.body).second) {
    cached_bytes_ += r.body.size();
  }
  return r;
}

}  // namespace cantorio::network_share
