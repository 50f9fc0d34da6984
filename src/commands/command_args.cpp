/*
 * Fetches one required text argument from a command's JSON arguments, or explains why it cannot.
 */
#include "commands/command_args.h"

#include "base/arg_rejection.h"

namespace cantorio {

std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view command, std::string_view key,
                                      std::string& error) {
  const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  // Arguments that are null or an array are reported as a missing key, not as a wrong type.
  if (!args.is_object() || it == args.end()) {
    error = missing_key_text(command, key);
    return std::nullopt;
  }
  if (!it->is_string()) {
    error = wrong_type_text(command, key, *it, "a string");
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace cantorio
