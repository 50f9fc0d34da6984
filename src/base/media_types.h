#pragma once
// The media type of a file the program serves, from its first bytes where a signature
// says what it is, else from its extension. One table for every server of the program
// (the web view's local origin now, a loopback HTTP server later); text types carry
// their character set, and anything unknown is an untyped byte stream.

#include <cstdint>
#include <span>
#include <string_view>

namespace cantorio {

inline constexpr std::string_view kUntypedMediaType = "application/octet-stream";

// By extension alone ("mp3", "HTML"; no dot), in any letter case.
std::string_view media_type_for_extension(std::string_view extension);

// By the extension of the last segment of `path` ("/a/b.css"); a name without one, or
// whose only dot leads it, is untyped.
std::string_view media_type_for_name(std::string_view path);

// The type a served file gets: its signature first (images, fonts, archives, audio), then
// its name.
std::string_view media_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace cantorio
