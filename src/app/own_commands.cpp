/*
 * Wraps the command table in two callables for the bridge: one tells whether a name is a command,
 * the other invokes it and repacks the outcome as the reply passed to done.
 */
#include "app/own_commands.h"

#include <functional>
#include <string_view>
#include <utility>

namespace cantorio {

shell::OwnCommands own_commands(std::shared_ptr<CommandTable> table) {
  return {
      [](std::string_view name) { return CommandTable::has(name); },
      [table = std::move(table)](std::string_view name, const nlohmann::json& args,
                                 std::function<void(shell::CommandReply)> done) {
        table->invoke(name, args, [done = std::move(done)](CommandOutcome outcome) {
          done(shell::CommandReply{outcome.ok, std::move(outcome.value), std::move(outcome.error)});
        });
      },
  };
}

}  // namespace cantorio
