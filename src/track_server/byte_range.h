#pragma once
// Which bytes of a track one request asks for, from its Range header.

#include <cstdint>
#include <optional>
#include <string_view>

namespace cantorio::track_server {

struct ByteRange {
  enum class Kind {
    kWhole,          // 200: the whole body
    kPart,           // 206: bytes first..last, both included
    kUnsatisfiable,  // 416: nothing of the body can be given
  };
  Kind kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// The part of a body of `size` bytes that a Range header value asks for (nullopt: no
// header). One range of the bytes unit is honoured: "a-b", "a-" or the suffix "-n"; a
// header that is malformed, of another unit or lists several ranges is ignored, as a
// server may, and the whole body is sent.
ByteRange byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace cantorio::track_server
