#include "base/arg_rejection.h"

#include <charconv>
#include <cstdint>

namespace cantorio {

namespace {

// A double written with the shortest digits that read back the same, never in exponent
// form, and always with a decimal point.
std::string float_text(double v) {
  // Fixed notation can be long: the largest double has 309 digits and the smallest ones need over
  // 320 characters, so 512 leaves room and to_chars cannot run out of space.
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  // 5.0 is written as "5" and becomes "5.0", which keeps it distinct from an integer in the
  // message.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string json_unexpected(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::ordered_json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::ordered_json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::ordered_json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::ordered_json::value_t::string:
      return "string " + value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    case nlohmann::ordered_json::value_t::array: return "sequence";
    case nlohmann::ordered_json::value_t::object: return "map";
    case nlohmann::ordered_json::value_t::binary: return "byte array";
    case nlohmann::ordered_json::value_t::discarded: break;
  }
  return "unit value";
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return invalid_args_text(command, key,
                           "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string wrong_type_text(std::string_view command, std::string_view key, const nlohmann::ordered_json& value,
                            std::string_view expected) {
  return invalid_args_text(command, key,
                           "invalid type: " + json_unexpected(value) + ", expected " + std::string(expected));
}

Outcome<const nlohmann::ordered_json*> required_arg(const nlohmann::ordered_json& args, std::string_view command,
                                                    std::string_view key, nlohmann::ordered_json::value_t type,
                                                    std::string_view expected) {
  const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || it == args.end()) return Failure{missing_key_text(command, key)};
  if (it->type() != type) return Failure{wrong_type_text(command, key, *it, expected)};
  return &*it;
}

}  // namespace cantorio
