#pragma once
// The texts with which a call is refused for its arguments, the same for the program's
// commands and the shell's own facilities:
//   "invalid args `{key}` for command `{command}`: {detail}"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cantorio {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// The key is absent (or the arguments are not an object).
std::string missing_key_text(std::string_view command, std::string_view key);

// The value under the key is not of the `expected` type ("a string", "u64").
std::string wrong_type_text(std::string_view command, std::string_view key, const nlohmann::json& value,
                            std::string_view expected);

// How the JSON reader names a value that is not of the expected type, e.g.
// "integer `5`", "null", "map", "sequence", "boolean `true`", "floating point `1.5`".
std::string json_unexpected(const nlohmann::json& value);

}  // namespace cantorio
