#pragma once
// Argument decoding of the command surface; the rejection texts are base/arg_rejection.h.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cantorio {

// The text under `key` of the arguments object, or the rejection text in `error`:
// "invalid args `{key}` for command `{name}`: {detail}".
std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view command, std::string_view key,
                                      std::string& error);

}  // namespace cantorio
