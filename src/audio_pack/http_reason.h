#pragma once

#include <string_view>

namespace cantorio::audio_pack {

// The registered reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view http_reason_phrase(long code);

}  // namespace cantorio::audio_pack
