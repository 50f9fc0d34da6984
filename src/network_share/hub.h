#pragma once
// The network share: the program's server on the local network while the operator shares
// the projection with phones and tablets. It serves the embedded site (never the tracks,
// never the bridge) and one WebSocket, /__cantorio__/red, on which each phone says which
// view it is ("sala", "escenario", "control") and then follows the operator's projection
// state through a latest-only slot, so one slow phone holds nobody back. The musicians'
// view may need a PIN and a remote must be paired: each proves its secret with an HMAC of
// the socket's nonce, the remote signs every command too, and wrong proofs from one
// address are slowed down, one guess at a time. The operator's page drives it through the bridge
// (shell::NetworkShareControl) and hears of it through two events. Beside it, from the start,
// a server on the loopback serves the live stream's overlay alone (hub_overlay.cpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio_pack/event_sink.h"
#include "base/outcome.h"
#include "http_server/server.h"
#include "platform/firewall.h"
#include "platform/network_interfaces.h"
#include "shell/assets.h"
#include "shell/network_share_control.h"

namespace cantorio::network_share {

// The port tried first, so the phones' addresses (and their QR codes) stay the same.
inline constexpr std::uint16_t kPreferredPort = 47614;
// The same for the live stream's overlay on the loopback, so the streaming software's
// browser source keeps working from one run to the next.
inline constexpr std::uint16_t kOverlayPreferredPort = 47615;
inline constexpr std::string_view kStatusEvent = "network-share://status";
inline constexpr std::string_view kRemoteEvent = "network-share://remote";

// The bounds of the network's server: a church full of phones, small messages.
http_server::Limits lan_limits();
// The bounds of the overlay's loopback server: a few browser sources and previews.
http_server::Limits overlay_limits();

struct HubSetup {
  shell::AssetTable site;               // the embedded site
  std::filesystem::path settings_file;  // network-share.json in the program's data folder
  std::shared_ptr<EventSink> events;    // the operator page's events
  // The machine's usable IPv4 addresses, the default route's first, and every IPv4 it
  // holds (the Host names answered); read again every few seconds while sharing. Empty:
  // the system's.
  std::function<std::vector<NetworkAddress>()> addresses;
  std::function<std::vector<std::string>()> local_addresses;
  // A note when the system's firewall blocks the port, run off the caller's thread; empty:
  // no check.
  std::function<std::optional<FirewallNote>(std::uint16_t port)> firewall;
  // The program's clock (ms since 1970); empty: the system's.
  std::function<std::int64_t()> now_ms;
  // The clock the slow-down of wrong proofs counts on; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  // Runs `then` after `wait`, the pause an attempt makes after wrong proofs from its
  // address; empty: a timer of the hub's.
  std::function<void(std::chrono::milliseconds wait, std::function<void()> then)> slow_down;
  // How long a socket may stay without its first message.
  std::chrono::milliseconds hello_timeout{std::chrono::seconds(10)};
  // How often the machine's addresses are read again while sharing.
  std::chrono::milliseconds address_refresh{std::chrono::seconds(5)};
  std::uint16_t preferred_port = kPreferredPort;
  http_server::Limits limits = lan_limits();
  // The overlay's loopback server, for streaming software on this computer: on from the
  // start whatever the sharing setting, since the software loads its source at any time.
  std::uint16_t overlay_preferred_port = kOverlayPreferredPort;
  http_server::Limits overlay_limits = network_share::overlay_limits();
};

class Hub final : public shell::NetworkShareControl {
 public:
  // Reads the settings and, when sharing was left on, starts sharing.
  explicit Hub(HubSetup setup);
  ~Hub() override;  // stops sharing (the setting stays as it was)
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // The operator's commands; any thread. Each change answers with the status the panel
  // draws, or with the text that refuses it; a change the settings file could not keep
  // still holds for this run, and answers with the operator's text saying so.
  nlohmann::ordered_json status();
  Outcome<nlohmann::ordered_json> set_enabled(bool enabled);
  // The projection's state (null: not presenting) and listening mode (null: none).
  Outcome<Done> publish(const nlohmann::ordered_json& state, const nlohmann::ordered_json& mode);
  // {"url", "key", "expires"}: the one open pairing key, replacing any before it.
  nlohmann::ordered_json new_pairing_key();
  Outcome<nlohmann::ordered_json> answer_pairing(std::string_view device, bool accept);
  Outcome<nlohmann::ordered_json> revoke(std::string_view device);
  // A 4-8 digit PIN, or "" to remove it.
  Outcome<nlohmann::ordered_json> set_pin(std::string_view pin);

  Outcome<nlohmann::ordered_json> answer(std::string_view command, const nlohmann::ordered_json& args) override;

  // The port shared on, while sharing.
  std::optional<std::uint16_t> port() const;
  // The overlay's loopback port, once its server listens.
  std::optional<std::uint16_t> overlay_port() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace cantorio::network_share
