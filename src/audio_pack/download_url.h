#pragma once
// Which addresses a pack may be downloaded from.

#include <string_view>

namespace cantorio::audio_pack {

inline constexpr std::string_view kUrlRefusedMessage = "URL de descarga no permitida (debe usar HTTPS).";

// Plain HTTP whose host is exactly "localhost" or "127.0.0.1" (the local test and
// support servers).
bool is_loopback_http_url(std::string_view url);

// HTTPS, or plain HTTP to the local machine. Scheme and host are compared case-sensitively.
bool download_url_allowed(std::string_view url);

// Whether a redirect from a download that started at an address of the given kind may
// go to `target`: HTTPS always; plain HTTP only to the local machine and only when the
// download itself started there. A download from HTTPS never falls back to plain HTTP.
bool redirect_allowed(bool started_on_loopback_http, std::string_view target);

}  // namespace cantorio::audio_pack
