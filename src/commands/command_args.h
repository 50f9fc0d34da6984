#pragma once
// Argument decoding of the command surface, with the shell's rejection texts.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cantorio {

// The text under `key` of the arguments object, or the rejection text in `error`:
// "invalid args `{key}` for command `{name}`: {detail}".
std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view command, std::string_view key,
                                      std::string& error);

// How the JSON reader names a value that is not of the expected type, e.g.
// "integer `5`", "null", "map", "sequence", "boolean `true`", "floating point `1.5`".
std::string json_unexpected(const nlohmann::json& value);

}  // namespace cantorio
