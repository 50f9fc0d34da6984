// The proofs a phone gives, judged: the musicians' PIN, a paired remote's hello, a new
// remote's pairing and every command a remote signs.
#include "base/sha256.h"
#include "base/text.h"
#include "network_share/hub_state.h"
#include "network_share/proofs.h"
#include "shell/bridge.h"

namespace cantorio::network_share {
namespace {

using protocol::View;
using shell::dump_json;

}  // namespace

// Reached through judge(), which counts the result for or against the address. Without a PIN the
// view is granted and no proof is read.
bool Hub::Impl::escenario_hello(Client& c, const ojson& m) {
  if (settings.pin) {
    const auto proof = m.find("proof");
    // The stored hash, decoded, is the HMAC key, so the PIN's digits are not needed here. The
    // nonce ties the proof to this socket: one recorded from another socket does not match.
    const auto key = from_hex(settings.pin->hash).value_or("");
    if (proof == m.end() || !proofs::proof_matches(*proof, key, c.nonce)) {
      refuse(c, "pin", protocol::kWrongPinText, protocol::kCloseWrongPin);
      return false;
    }
  }
  accept_view(c, View::kEscenario);
  return true;
}

// The pointer leads into the settings' vector, so it holds only under the mutex and until the
// remotes change.
const Remote* Hub::Impl::remote_of(std::string_view device) const {
  for (const auto& r : settings.remotes) {
    if (r.device == device) return &r;
  }
  return nullptr;
}

bool Hub::Impl::control_hello(Client& c, const ojson& m) {
  const auto device = m.find("device"), proof = m.find("proof");
  const Remote* remote = device != m.end() && proofs::is_hex_of(*device, 32)
                             ? remote_of(proofs::lower(device->get<std::string>()))
                             : nullptr;
  const std::string key = remote ? from_hex(remote->token_sha256).value_or("") : std::string();
  // An unknown device and a wrong proof get the same answer, so the reply does not tell which ids
  // are paired.
  if (!remote || proof == m.end() || !proofs::proof_matches(*proof, key, c.nonce)) {
    refuse(c, "unpaired", protocol::kUnpairedText, protocol::kCloseUnpaired);
    return false;
  }
  // Kept on the socket for command(), which checks each signature with this key.
  c.device = remote->device;
  c.key = key;
  accept_view(c, View::kControl);
  return true;
}

bool Hub::Impl::pair(Client& c, const ojson& m) {
  const auto device = m.find("device"), name = m.find("name"), proof = m.find("proof");
  // A key that was never made, is already spent or has expired counts as closed, and then the
  // proof is not even compared.
  const bool open = pairing_key && setup.now_ms() < pairing_key->second;
  const std::string key = open ? from_hex(pairing_key->first).value_or("") : std::string();
  if (!open || device == m.end() || !proofs::is_hex_of(*device, 32) || name == m.end() || !name->is_string() ||
      proof == m.end() || !proofs::proof_matches(*proof, key, c.nonce)) {
    refuse(c, "key", protocol::kBadKeyText, protocol::kCloseUnpaired);
    return false;
  }
  // One device, once: the key is spent.
  pairing_key.reset();
  // The local copy of the key outlives the reset above and is still needed to derive the token
  // key. Nothing reaches the settings until answer_pairing() accepts.
  const std::string id = proofs::lower(device->get<std::string>());
  pending[id] = Pending{protocol::first_code_points(name->get<std::string>(), protocol::kMaxRemoteName), c.id,
                        proofs::remote_token_key(key, id, c.nonce)};
  c.device = id;
  // Stops the hello timeout from closing the socket while the operator decides, and makes a second
  // hello or pair message be refused.
  c.waiting = true;
  c.peer.send(dump_json({{"type", "pairing"}}));
  changed_locked();
  return true;
}

void Hub::Impl::command(Client& c, const ojson& m) {
  const auto seq = m.find("seq"), body = m.find("body"), mac = m.find("mac");
  const Remote* remote = remote_of(c.device);
  const bool well_formed =
      seq != m.end() && seq->is_number_integer() && body != m.end() && body->is_string() && mac != m.end();
  // The remote is looked up again for each command, so a revoked or re-paired device fails here.
  // Numbers must rise but may skip: after 5, a 9 passes while 5 or 4 is refused, which stops a
  // replayed command.
  const bool genuine =
      well_formed && remote && from_hex(remote->token_sha256).value_or("") == c.key &&
      (!c.last_seq || seq->get<std::int64_t>() > *c.last_seq) &&
      proofs::proof_matches(*mac, c.key,
                            proofs::command_message(c.nonce, seq->get<std::int64_t>(), body->get<std::string>()));
  if (!genuine) {
    // Commands do not pass through judge(), so a wrong one is counted here.
    penalties.wrong(c.address, setup.monotonic());
    refuse(c, "unpaired", protocol::kUnpairedText, protocol::kCloseUnpaired);
    changed_locked();
    return;
  }
  const std::int64_t n = seq->get<std::int64_t>();
  // Recorded before the body is checked, so a signed but unusable command still uses up its
  // number.
  c.last_seq = n;
  auto action = protocol::checked_action(body->get<std::string>());
  if (!action) {
    if (c.may_reply(setup.monotonic())) {
      c.peer.send(dump_json({{"type", "error"}, {"seq", n}, {"message", protocol::kBadCommandText}}));
    } else {
      c.peer.close(protocol::kClosePolicy);
      c.closing = true;
    }
    return;
  }
  // Beyond the reply budget only the ack is dropped; the action still goes out. Its device is the
  // one proven by this socket, whatever the body says.
  if (c.may_reply(setup.monotonic())) c.peer.send(dump_json({{"type", "ack"}, {"seq", n}}));
  (*action)["device"] = c.device;
  if (setup.events) setup.events->emit(kRemoteEvent, *action);
}

}  // namespace cantorio::network_share
