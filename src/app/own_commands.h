#pragma once
// The adapter between the page bridge and the command table: the bridge knows only its
// own reply type, the command table only its outcome, and the assembly joins the two.

#include <memory>

#include "commands/command_table.h"
#include "shell/bridge.h"

namespace cantorio {

// The bridge's view of `table`. The table is kept alive by every copy of the result.
shell::OwnCommands own_commands(std::shared_ptr<CommandTable> table);

}  // namespace cantorio
