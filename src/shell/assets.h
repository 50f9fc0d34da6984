#pragma once
// The embedded front end: a read-only table from asset key ("/index.html",
// "/data/himnos.json") to a Brotli-compressed entry, and the lookup that turns a
// request path of the local origin into the bytes and content type to serve.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cantorio::shell {

struct AssetTableError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ServedAsset {
  std::string key;  // the table key that matched, e.g. "/online/25/index.html"
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

struct AssetLookup {
  bool found = false;
  ServedAsset asset;  // when found
  std::string error;  // when not found: "asset not found: <path>"
};

class AssetTable {
 public:
  // Reads the index of a packed blob. The blob must outlive the table. Throws
  // AssetTableError when the blob is not a well-formed pack.
  static AssetTable parse(std::span<const std::uint8_t> blob);

  std::size_t size() const { return entries_.size(); }
  bool contains(std::string_view key) const;

  // The key a request path resolves to, or "" when nothing matches (not even the
  // start page). The path may carry a query and a fragment.
  std::string resolve(std::string_view request_path) const;

  // Resolves, decompresses and types one request.
  AssetLookup load(std::string_view request_path) const;

  // Decompressed bytes of one key. Throws AssetTableError for an unknown key or a
  // damaged entry.
  std::vector<std::uint8_t> read(std::string_view key) const;

 private:
  struct Entry {
    std::uint64_t offset = 0;
    std::uint64_t stored_size = 0;
    std::uint64_t original_size = 0;
  };
  std::span<const std::uint8_t> data_;
  std::unordered_map<std::string, Entry> entries_;
};

// Decodes %XX escapes into bytes; anything else, including a malformed escape, is
// kept as it stands. "+" stays "+".
std::string percent_decode(std::string_view s);

// The path part of a request path: no query ("?...") and no fragment ("#...").
std::string_view strip_query_and_fragment(std::string_view path);

}  // namespace cantorio::shell
