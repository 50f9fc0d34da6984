// The network share's assembly.
#include "app/network_share.h"

#include <utility>

#include "network_share/settings.h"
#include "platform/firewall.h"

namespace cantorio {

std::shared_ptr<network_share::Hub> make_network_share(const Paths& paths, const shell::AssetTable& site,
                                                       std::shared_ptr<EventSink> events) {
  network_share::HubSetup setup;
  setup.site = site;
  // Without a data folder the setup goes on, and `settings_file` keeps its default.
  if (const auto data = paths.app_data_dir()) {
    setup.settings_file = data.value() / network_share::kSettingsFileName;
  }
  setup.events = std::move(events);
  // The function itself is handed over, not its result, so the check is not made here.
  setup.firewall = firewall_blocks;
  return std::make_shared<network_share::Hub>(std::move(setup));
}

}  // namespace cantorio
