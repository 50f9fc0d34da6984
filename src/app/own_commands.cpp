/*
 * Wraps a command table in two callables, one testing a name, the other running a command and
 * sharing ownership of the table.
 */
#include "app/own_commands.h"

#include <string_view>
#include <utility>

namespace cantorio {

shell::OwnCommands own_commands(std::shared_ptr<CommandTable> table) {
  return {
      [](std::string_view name) { return CommandTable::has(name); },
      [table = std::move(table)](std::string_view name, const nlohmann::ordered_json& args, CommandCallback done) {
        table->invoke(name, args, std::move(done));
      },
  };
}

}  // namespace cantorio
