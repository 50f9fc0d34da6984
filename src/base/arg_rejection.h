#pragma once
// The texts with which a call is refused for its arguments, the same for the program's
// commands and the shell's own facilities:
//   "invalid args `{key}` for command `{command}`: {detail}"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/outcome.h"

namespace cantorio {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// The key is absent (or the arguments are not an object).
std::string missing_key_text(std::string_view command, std::string_view key);

// The value under the key is not of the `expected` type ("a string", "u64").
std::string wrong_type_text(std::string_view command, std::string_view key, const nlohmann::ordered_json& value,
                            std::string_view expected);

// How the JSON reader names a value that is not of the expected type, e.g.
// "integer `5`", "null", "map", "sequence", "boolean `true`", "floating point `1.5`".
std::string json_unexpected(const nlohmann::ordered_json& value);

// The value under `key` of the arguments object when it is of `type`, or the text that
// refuses the call: the key missing, or its value of another type (`expected` names the
// type in the text). The value lives as long as `args`.
Outcome<const nlohmann::ordered_json*> required_arg(const nlohmann::ordered_json& args, std::string_view command,
                                                    std::string_view key, nlohmann::ordered_json::value_t type,
                                                    std::string_view expected);

}  // namespace cantorio
