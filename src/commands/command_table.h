#pragma once
// The program's own commands, by exact name, with the shell's argument decoding and
// threading rules. Free of any GUI dependency: the desktop shell, the headless runner
// and the tests all call this same table.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audio_pack/event_sink.h"
#include "base/command_outcome.h"
#include "base/outcome.h"
#include "platform/paths.h"

namespace cantorio {

// The address from which the page streams one track of the library, given its kind
// folder and its file name there (the program's track server answers it).
using TrackAddress = std::function<Outcome<std::string>(std::string_view kind, std::string_view file_name)>;

class CommandTable {
 public:
  // Without `track_address` (headless runs) hymn_audio_url fails with a message.
  CommandTable(std::shared_ptr<const Paths> paths, std::shared_ptr<EventSink> events,
               TrackAddress track_address = nullptr);
  ~CommandTable();  // waits for running commands to finish
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // Removes, on the pool for blocking work, what downloads and installations interrupted
  // in an earlier run left behind (see audio_pack/leftovers.h). Called once at start; it
  // returns at once.
  void sweep_leftovers_in_background();

  // True for the command names of the program.
  static bool has(std::string_view name);

  // Calls command `name` with `args` (a JSON object; null counts as no arguments).
  // `done` runs exactly once: inline on the calling thread for get_audio_status, for
  // every rejection and when no worker thread can be started, otherwise on a worker
  // thread. It must not throw.
  void invoke(std::string_view name, const nlohmann::ordered_json& args, CommandCallback done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cantorio
