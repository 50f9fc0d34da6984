// The operator's side of the network share: the status the panel draws, the state the
// phones follow, the pairing key and its answer, the remotes and the PIN, each change kept
// in the settings file.
#include <algorithm>

#include "base/arg_rejection.h"
#include "base/sha256.h"
#include "base/text.h"
#include "network_share/hub_state.h"
#include "network_share/proofs.h"
#include "platform/files.h"
#include "shell/bridge.h"

namespace cantorio::network_share {
namespace {

using ojson = nlohmann::ordered_json;
using protocol::View;
using shell::dump_json;
using namespace std::chrono_literals;

// The time a new key stays usable; pair() compares the clock with the expiry worked out from it.
constexpr auto kPairingKeyLife = 10min;

}  // namespace

// The caller holds the mutex. The same object answers the operator's commands and travels in the
// status event, so both show the same fields.
ojson Hub::Impl::status_locked() const {
  ojson s = ojson::object();
  s["enabled"] = settings.enabled;
  s["port"] = server ? ojson(server->port()) : ojson(nullptr);
  ojson list = ojson::array();
  // Without a running server there is no port to build a link from, so the list stays empty even
  // while "enabled" is true.
  if (server) {
    for (const auto& a : addresses) {
      list.push_back({{"address", a.address},
                      {"label", network_kind_label(a.kind)},
                      {"interface", a.interface_name},
                      {"url", "http://" + a.address + ":" + std::to_string(server->port()) + "/sala"}});
    }
  }
  s["addresses"] = std::move(list);
  const ViewCounts n = sessions.counts();
  s["connected"] = {{"sala", n.sala}, {"escenario", n.escenario}, {"control", n.control}};
  // Only whether a PIN is set leaves here; its hash and salt stay in the settings.
  s["pin"] = settings.pin.has_value();
  ojson remotes = ojson::array();
  // The stored token hash is left out on purpose: it is the key that control_hello() and command()
  // check proofs with.
  for (const auto& r : settings.remotes)
    remotes.push_back({{"device", r.device}, {"name", r.name}, {"paired", r.paired}});
  s["remotes"] = std::move(remotes);
  ojson waiting = ojson::array();
  for (const auto& [device, p] : pending) waiting.push_back({{"device", device}, {"name", p.name}});
  s["pending"] = std::move(waiting);
  s["firewall"] = firewall ? ojson{{"message", firewall->message}, {"step", firewall->step}} : ojson(nullptr);
  s["error"] = error.empty() ? ojson(nullptr) : ojson(error);
  // The live stream's overlay on this computer, shared or not.
  s["overlay"] = {{"port", overlay ? ojson(overlay->port()) : ojson(nullptr)},
                  {"error", overlay_error.empty() ? ojson(nullptr) : ojson(overlay_error)}};
  return s;
}

// Runs with the mutex held, so the event carries exactly the state just changed. Without a sink
// nothing is built or sent.
void Hub::Impl::changed_locked() const {
  if (setup.events) setup.events->emit(kStatusEvent, status_locked());
}

// Done, or the operator's text when the settings could not be written. The phones' Host
// check has its own lock, so no request waits for this write.
Outcome<Done> Hub::Impl::save_locked() {
  // Zero means written; any other value is the system's error code, turned into text for the
  // operator. The settings in memory are not rolled back.
  const int failed = save_settings(setup.settings_file, settings);
  if (failed == 0) return Done{};
  return Failure{std::string(protocol::kUnsavedText) + " (" + platform::error_text(failed) + ")"};
}

// The status after a change, or the text saying the change was not saved.
Outcome<ojson> Hub::Impl::kept_locked(const Outcome<Done>& saved) const {
  // The failure replaces the status in the answer only; callers have already sent the new status
  // through changed_locked().
  if (!saved) return Failure{saved.error()};
  return status_locked();
}

ojson Hub::status() {
  std::lock_guard lock(impl_->mutex);
  return impl_->status_locked();
}

Outcome<ojson> Hub::set_enabled(bool enabled) {
  // Declared outside the locked block so that the server outlives the lock.
  std::unique_ptr<http_server::Server> stopped;
  Outcome<ojson> answer = ojson(nullptr);
  {
    std::lock_guard lock(impl_->mutex);
    Outcome<Done> saved = Done{};
    // The file is written only when the setting changes, but the start or stop below runs either
    // way: asking for true twice saves once and reaches start_locked() twice.
    if (impl_->settings.enabled != enabled) {
      impl_->settings.enabled = enabled;
      saved = impl_->save_locked();
    }
    if (enabled) {
      impl_->start_locked();
    } else {
      impl_->error.clear();
      stopped = impl_->stop_locked();
    }
    impl_->changed_locked();
    answer = impl_->kept_locked(saved);
  }
  // The server is destroyed after the mutex is released. Its socket handlers take that mutex, so a
  // destructor waiting for one of them under the lock would never finish.
  stopped.reset();
  return answer;
}

Outcome<Done> Hub::publish(const ojson& state, const ojson& mode) {
  // Null becomes the neutral state, so phones are told that nothing is presented instead of
  // keeping the last one. Both arguments are checked before any lock, and a refused publish leaves
  // the phones and the stored message untouched.
  std::optional<ojson> checked =
      state.is_null() ? std::optional<ojson>(protocol::neutral_state()) : protocol::checked_state(state);
  if (!checked) {
    return Failure{invalid_args_text("network_share_publish", "state", "expected a projection state or null")};
  }
  if (!mode.is_null() && !protocol::is_mode(mode)) {
    return Failure{
        invalid_args_text("network_share_publish", "mode", "expected cantado, instrumental, acapella or null")};
  }
  const std::string text = protocol::state_text(*checked, mode);
  // The phones are copied under the lock and sent to after it; one publish at a time, so
  // an older state never lands after a newer one.
  std::lock_guard order(impl_->publishing);
  std::vector<http_server::WebSocketPeer> peers;
  {
    // Storing the text and copying the peers under one lock leaves no gap: a phone already
    // following is in the copy, and one accepted later gets this text from accept_view() or
    // overlay_hello().
    std::lock_guard lock(impl_->mutex);
    impl_->state_message = text;
    peers = impl_->sessions.following();
    auto overlays = impl_->overlay_sessions.following();
    peers.insert(peers.end(), overlays.begin(), overlays.end());
  }
  for (const auto& peer : peers) peer.send_latest(text);
  return Done{};
}

ojson Hub::new_pairing_key() {
  std::lock_guard lock(impl_->mutex);
  const std::string key = proofs::random_hex(16);
  // With the clock at 1,000,000 ms the key expires at 1,600,000. pair() asks for a time strictly
  // below that, so at 1,600,000 it is already closed.
  const std::int64_t expires =
      impl_->setup.now_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(kPairingKeyLife).count();
  impl_->pairing_key.emplace(key, expires);
  std::string url;
  // The link needs a running server and an address; otherwise "url" is null, though the key is
  // still opened and returned. The key sits after the "#", a part browsers do not send in the
  // request.
  if (impl_->server && !impl_->addresses.empty()) {
    url = "http://" + impl_->addresses.front().address + ":" + std::to_string(impl_->server->port()) +
          "/control#pair=" + key;
  }
  return {{"url", url.empty() ? ojson(nullptr) : ojson(url)}, {"key", key}, {"expires", expires}};
}

Outcome<ojson> Hub::answer_pairing(std::string_view device, bool accept) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  Outcome<Done> saved = Done{};
  // pair() stores ids in lower case, so the lookup must use the same form. A device that is not
  // waiting changes nothing and gets the current status.
  const auto found = impl.pending.find(proofs::lower(device));
  if (found != impl.pending.end()) {
    // Copied before the erase, which would leave references into the map entry dangling.
    const std::string id = found->first;
    const Pending p = found->second;
    impl.pending.erase(found);
    Client* c = impl.sessions.find(p.socket);
    if (accept) {
      auto& remotes = impl.settings.remotes;
      // Pairing a known device again replaces its entry, so an id appears once and its former
      // token stops matching.
      std::erase_if(remotes, [&](const Remote& r) { return r.device == id; });
      remotes.push_back(Remote{id, p.name, impl.setup.now_ms(), p.token_key});
      saved = impl.save_locked();
      if (c) {
        c->device = id;
        // Must be the same bytes as the hash just stored: command() compares the two and would
        // refuse the first command otherwise.
        c->key = from_hex(p.token_key).value_or("");
        c->peer.send(dump_json({{"type", "paired"}, {"device", id}}));
        impl.accept_view(*c, View::kControl);
      }
    } else if (c) {
      // A refusal stores nothing; the phone is told and its socket closed.
      impl.refuse(*c, "pairing", protocol::kPairingRefusedText, protocol::kCloseUnpaired);
    }
    impl.changed_locked();
  }
  return impl.kept_locked(saved);
}

Outcome<ojson> Hub::revoke(std::string_view device) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  Outcome<Done> saved = Done{};
  const std::string id = proofs::lower(device);
  // An unknown device removes nothing, so there is no write and no event, just the current status.
  if (std::erase_if(impl.settings.remotes, [&](const Remote& r) { return r.device == id; }) > 0) {
    saved = impl.save_locked();
    // Its sockets close at once, not at its next command.
    impl.sessions.for_each([&](Client& c) {
      // A socket still waiting for a pairing answer may carry the same device id, but its view is
      // not yet control, so it is left alone.
      if (c.view == View::kControl && c.device == id) {
        impl.refuse(c, "unpaired", protocol::kUnpairedText, protocol::kCloseUnpaired);
      }
    });
    impl.changed_locked();
  }
  return impl.kept_locked(saved);
}

Outcome<ojson> Hub::set_pin(std::string_view pin) {
  if (!pin.empty() && !is_valid_pin(pin)) {
    return Failure{invalid_args_text("network_share_set_pin", "pin", "expected 4 to 8 digits, or an empty text")};
  }
  // A fresh salt for each PIN, so setting the same digits again gives a different salt to hash
  // with.
  std::string salt;
  if (!pin.empty()) salt = from_hex(proofs::random_hex(16)).value_or("");
  std::lock_guard lock(impl_->mutex);
  if (pin.empty()) {
    impl_->settings.pin.reset();
  } else {
    impl_->settings.pin = hash_pin(pin, salt);
  }
  // Sockets already on the musicians' view stay there; the new PIN counts from the next hello.
  const Outcome<Done> saved = impl_->save_locked();
  impl_->changed_locked();
  return impl_->kept_locked(saved);
}

}  // namespace cantorio::network_share
