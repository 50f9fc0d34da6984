#include "commands/command_args.h"

#include "base/arg_rejection.h"

namespace cantorio {

Outcome<std::string> string_arg(const nlohmann::ordered_json& args, std::string_view command, std::string_view key) {
  const auto value = required_arg(args, command, key, nlohmann::ordered_json::value_t::string, "a string");
  if (!value) return Failure{value.error()};
  return (*value)->get<std::string>();
}

}  // namespace cantorio
