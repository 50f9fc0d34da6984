// The table of media types by extension, and the signatures that override it.

#include "base/media_types.h"

#include <cstring>
#include <utility>

#include "base/text.h"

namespace cantorio {

namespace {

using namespace std::string_view_literals;

// Every kind of file the built site holds, and the few others a server of ours may send.
constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"srt", "text/plain; charset=utf-8"},
    {"xml", "application/xml; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
};

// The length is tested first, so a short or empty file simply fails to match and nothing past its
// end is read.
bool has_at(std::span<const std::uint8_t> b, std::string_view sig, std::size_t at = 0) {
  return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

// The extension whose type a file's first bytes prove, or "" when they prove nothing.
std::string_view extension_by_signature(std::span<const std::uint8_t> b) {
  if (has_at(b, "\x89PNG\r\n\x1A\n"sv)) return "png";
  if (has_at(b, "\xFF\xD8\xFF"sv)) return "jpg";
  if (has_at(b, "GIF87a"sv) || has_at(b, "GIF89a"sv)) return "gif";
  // RIFF is a shared container: four bytes of size follow the tag, and the form name at offset 8
  // tells WebP from WAV. Other forms prove nothing here.
  if (has_at(b, "RIFF"sv) && has_at(b, "WEBP"sv, 8)) return "webp";
  if (has_at(b, "RIFF"sv) && has_at(b, "WAVE"sv, 8)) return "wav";
  // The box starts with its four-byte size, so the type and brand are compared from offset 4.
  if (has_at(b, "ftypavif"sv, 4)) return "avif";
  // Byte 4 is the low byte of the image count, so a header announcing no images is not taken for
  // an icon. The sv suffix matters in these patterns: it keeps the literal's full length, zero
  // bytes included.
  if (has_at(b, "\x00\x00\x01\x00"sv) && b.size() > 4 && b[4] != 0) return "ico";
  if (has_at(b, "wOFF"sv)) return "woff";
  if (has_at(b, "wOF2"sv)) return "woff2";
  if (has_at(b, "\x00\x01\x00\x00\x00"sv)) return "ttf";
  if (has_at(b, "OTTO"sv)) return "otf";
  // The second signature is the end record with which an archive without entries begins.
  if (has_at(b, "PK\x03\x04"sv) || has_at(b, "PK\x05\x06"sv)) return "zip";
  if (has_at(b, "%PDF-"sv)) return "pdf";
  if (has_at(b, "\x1F\x8B"sv)) return "gz";
  // Matches only recordings that open with an ID3 tag; one that starts directly with audio frames
  // is typed by its name.
  if (has_at(b, "ID3"sv)) return "mp3";
  if (has_at(b, "OggS"sv)) return "ogg";
  // Written \0 because in \x00 the following "a" would be read as another hex digit.
  if (has_at(b, "\0asm"sv)) return "wasm";
  return {};
}

}  // namespace

// Expects the extension without its dot, in any letter case; an empty one matches no row and gets
// the untyped default.
std::string_view media_type_for_extension(std::string_view extension) {
  for (const auto& [ext, type] : kByExtension) {
    if (iequals_ascii(ext, extension)) return type;
  }
  return kUntypedMediaType;
}

std::string_view media_type_for_name(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // Cutting the folders off first keeps a dot in a folder name from counting: "v1.2/readme" has no
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension, so ".zip" is untyped while "a.tar.gz" is
  // looked up as "gz".
  if (dot == std::string_view::npos || dot == 0) return kUntypedMediaType;
  return media_type_for_extension(name.substr(dot + 1));
}

std::string_view media_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
  // Content wins over the name: PNG bytes in "photo.jpg" give image/png. Each extension a
  // signature returns needs a row in kByExtension, or the file becomes untyped even when its name
  // is known.
  if (const std::string_view ext = extension_by_signature(bytes); !ext.empty()) return media_type_for_extension(ext);
  return media_type_for_name(path);
}

}  // namespace cantorio
