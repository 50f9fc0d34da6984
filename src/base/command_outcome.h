#pragma once
// What a call of the page answers, whoever answers it (the program's own commands, the
// page storage's copy): a JSON value, or raw bytes that the page fetches once by token
// (the track of read_hymn_audio); or the text the page's promise rejects with.

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/outcome.h"

namespace cantorio {

using CommandValue = std::variant<nlohmann::ordered_json, std::vector<std::uint8_t>>;
using CommandOutcome = Outcome<CommandValue>;
using CommandCallback = std::function<void(CommandOutcome)>;

}  // namespace cantorio
