#pragma once
// The command table as the page bridge reaches it: the bridge and the table are siblings
// that share only the outcome type of base/, and the assembly joins the two.

#include <memory>

#include "commands/command_table.h"
#include "shell/bridge.h"

namespace cantorio {

// The bridge's view of `table`. The table is kept alive by every copy of the result.
shell::OwnCommands own_commands(std::shared_ptr<CommandTable> table);

}  // namespace cantorio
