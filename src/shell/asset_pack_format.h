#pragma once
// Layout of the packed front end: the asset packer writes it at build time and the
// program reads it from its own executable.
//
//   magic "CVASSET1" (8 bytes)
//   u32 entry count, u32 zero
//   entry count times: u32 key length, u64 offset, u64 stored size, u64 original size,
//                      key bytes (UTF-8, begins with "/")
//   data: the Brotli streams; offsets count from the first byte after the index
//
// All integers are little-endian.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace cantorio::asset_pack {

inline constexpr char kMagic[8] = {'C', 'V', 'A', 'S', 'S', 'E', 'T', '1'};
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kEntryFixedSize = 4 + 8 + 8 + 8;

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::uint32_t get_u32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace cantorio::asset_pack
