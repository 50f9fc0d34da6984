#pragma once
// Argument decoding of the command surface; the rejection texts are base/arg_rejection.h.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/outcome.h"

namespace cantorio {

// The text under `key` of the arguments object, or the rejection text:
// "invalid args `{key}` for command `{name}`: {detail}".
Outcome<std::string> string_arg(const nlohmann::ordered_json& args, std::string_view command, std::string_view key);

}  // namespace cantorio
