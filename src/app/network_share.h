#pragma once
// The network share as both programs assemble it: its settings in the program's data
// folder, the embedded site, the system's addresses and firewall, its events to the page.

#include <memory>

#include "audio_pack/event_sink.h"
#include "network_share/hub.h"
#include "platform/paths.h"
#include "shell/assets.h"

namespace cantorio {

// Starts the hub (sharing at once when it was left on).
std::shared_ptr<network_share::Hub> make_network_share(const Paths& paths, const shell::AssetTable& site,
                                                       std::shared_ptr<EventSink> events);

}  // namespace cantorio
