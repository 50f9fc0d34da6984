/*
 * Reads the packed front end and finds, decompresses and types the asset for a request path.
 * parse() checks the whole index once and keeps only a view of the compressed data, so the blob
 * must stay in place as long as the table. load() then chains resolve(), which picks a key, and
 * read(), which decompresses it on each request, and turns their failures into an error text
 * instead of an exception.
 */
#include "shell/assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <brotli/decode.h>

#include "base/media_types.h"
#include "shell/asset_pack_format.h"

namespace cantorio::shell {
namespace ap = cantorio::asset_pack;

AssetTable AssetTable::parse(std::span<const std::uint8_t> blob) {
  if (blob.size() < ap::kHeaderSize || std::memcmp(blob.data(), ap::kMagic, sizeof ap::kMagic) != 0) {
    throw AssetTableError("embedded assets: not an asset pack");
  }
  const std::uint32_t count = ap::get_u32(blob.data() + 8);
  std::size_t pos = ap::kHeaderSize;
  struct Raw {
    std::string key;
    Entry entry;
  };
  // Entries are collected first because their ranges can be checked only once the index has ended
  // and the size of the data is known.
  std::vector<Raw> raw;
  raw.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // pos never passes blob.size(), as each step forward is checked first, so the subtraction
    // cannot wrap.
    if (blob.size() - pos < ap::kEntryFixedSize) throw AssetTableError("embedded assets: index is truncated");
    const std::uint8_t* p = blob.data() + pos;
    const std::uint32_t key_len = ap::get_u32(p);
    Entry e{ap::get_u64(p + 4), ap::get_u64(p + 12), ap::get_u64(p + 20)};
    pos += ap::kEntryFixedSize;
    if (blob.size() - pos < key_len) throw AssetTableError("embedded assets: index is truncated");
    raw.push_back({std::string(reinterpret_cast<const char*>(blob.data() + pos), key_len), e});
    pos += key_len;
  }
  AssetTable table;
  table.data_ = blob.subspan(pos);
  for (auto& r : raw) {
    if (r.key.empty() || r.key.front() != '/') throw AssetTableError("embedded assets: bad key " + r.key);
    // Compared in two steps because offset + stored_size could overflow. With 100 bytes of data,
    // offset 90 and size 20 fail, as 20 > 100 - 90.
    if (r.entry.offset > table.data_.size() || r.entry.stored_size > table.data_.size() - r.entry.offset) {
      throw AssetTableError("embedded assets: entry out of range: " + r.key);
    }
    // A key that occurs twice keeps its first entry.
    table.entries_.emplace(std::move(r.key), r.entry);
  }
  return table;
}

bool AssetTable::contains(std::string_view key) const { return entries_.find(std::string(key)) != entries_.end(); }

std::string_view strip_query_and_fragment(std::string_view path) {
  const auto cut = path.find_first_of("?#");
  return cut == std::string_view::npos ? path : path.substr(0, cut);
}

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" and "%zz" are copied as
    // they stand.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex(s[i + 1]);
      const int lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string AssetTable::resolve(std::string_view request_path) const {
  // Cut before decoding, so an escaped "%3F" stays part of the name instead of starting a query.
  std::string_view path = strip_query_and_fragment(request_path);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string key;
  if (decoded.empty()) {
    key = "index.html";
  } else {
    key = decoded.front() == '/' ? decoded.substr(1) : decoded;
  }
  // Tried in order. "/online/?x=1" gives the key "online" and then "/online", "/online.html",
  // "/online/index.html" and last the start page, so an unknown path yields the start page and not
  // an error.
  const std::array<std::string, 4> candidates = {
      "/" + key,
      "/" + key + ".html",
      "/" + key + "/index.html",
      std::string("/index.html"),
  };
  for (const auto& c : candidates) {
    if (contains(c)) return c;
  }
  return {};
}

std::vector<std::uint8_t> AssetTable::read(std::string_view key) const {
  const auto it = entries_.find(std::string(key));
  if (it == entries_.end()) throw AssetTableError("asset not found: " + std::string(key));
  const Entry& e = it->second;
  std::vector<std::uint8_t> out(e.original_size);
  // Goes in as the room available and comes back as the bytes written; a stream that is longer or
  // shorter than the index says is rejected.
  std::size_t decoded_size = out.size();
  const auto rc = BrotliDecoderDecompress(e.stored_size, data_.data() + e.offset, &decoded_size, out.data());
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != e.original_size) {
    throw AssetTableError("embedded assets: damaged entry " + std::string(key));
  }
  return out;
}

AssetLookup AssetTable::load(std::string_view request_path) const {
  AssetLookup result;
  const std::string key = resolve(request_path);
  if (key.empty()) {
    result.error = "asset not found: " + std::string(strip_query_and_fragment(request_path));
    return result;
  }
  try {
    result.asset.bytes = read(key);
  } catch (const AssetTableError& e) {
    // A damaged entry is reported like a missing one, with found left false.
    result.error = e.what();
    return result;
  }
  result.asset.content_type = media_type_for(key, result.asset.bytes);
  result.asset.key = key;
  result.found = true;
  return result;
}

}  // namespace cantorio::shell
