// The phones' sockets on the network share: the welcome, each message by its type, the
// reply budget, and a proof's turn among the guesses before it is judged.
#include <boost/asio/post.hpp>

#include <array>
#include <utility>

#include "base/bounded_json.h"
#include "network_share/hub_state.h"
#include "network_share/proofs.h"
#include "shell/bridge.h"

namespace cantorio::network_share {
namespace {

namespace hs = http_server;
using protocol::View;
using shell::dump_json;

}  // namespace

void Hub::Impl::opened(const hs::WebSocketPeer& peer, const std::string& address) {
  std::lock_guard lock(mutex);
  Client fresh{peer, address, proofs::random_hex(16)};
  fresh.replies_counted = setup.monotonic();
  ojson welcome = {
      {"type", "welcome"}, {"nonce", fresh.nonce}, {"time", setup.now_ms()}, {"pin", settings.pin.has_value()}};
  if (settings.pin) welcome["salt"] = settings.pin->salt;
  peer.send(dump_json(welcome));
  const SocketId id = sessions.add(std::move(fresh)).id;
  std::weak_ptr<Impl> weak = weak_from_this();
  after(setup.hello_timeout, [weak, id] {
    const auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex);
    Client* c = self->sessions.find(id);
    if (!c || c->view != View::kNone || c->waiting) return;
    c->peer.close(protocol::kClosePolicy);
    c->closing = true;
  });
}

void Hub::Impl::closed(const hs::WebSocketPeer& peer) {
  std::lock_guard lock(mutex);
  const auto gone = sessions.remove(peer);
  if (!gone) return;
  const bool counted = gone->view != View::kNone;
  bool was_pending = false;
  for (auto p = pending.begin(); p != pending.end();) {
    if (p->second.socket == gone->id) {
      p = pending.erase(p);
      was_pending = true;
    } else {
      ++p;
    }
  }
  if (counted || was_pending) changed_locked();
}

void Hub::Impl::refuse(Client& c, std::string_view reason, std::string_view message, std::uint16_t code) {
  c.peer.send(protocol::refused_text(reason, message));
  c.peer.close(code);
  c.view = View::kNone;
  c.closing = true;
}

// A message the hub cannot take: an error reply within the budget, else the socket ends.
void Hub::Impl::reject_message(Client& c) {
  if (c.may_reply(setup.monotonic())) {
    c.peer.send(protocol::error_text(protocol::kBadMessageText));
    return;
  }
  c.peer.close(protocol::kClosePolicy);
  c.closing = true;
}

void Hub::Impl::accept_view(Client& c, View view) {
  c.view = view;
  c.waiting = false;
  c.peer.send_latest(state_message);
  changed_locked();
}

// Each message by its type, in one table: a handler takes the message, or leaves it to
// be refused as the socket's state asks (a remote's socket ends, any other gets an error).
void Hub::Impl::message(const hs::WebSocketPeer& peer, const std::string& text) {
  static constexpr std::array<std::pair<std::string_view, Take>, 4> kMessages{{
      {"ping", &Impl::ping},
      {"hello", &Impl::hello},
      {"pair", &Impl::pair_request},
      {"command", &Impl::remote_command},
  }};
  std::lock_guard lock(mutex);
  Client* found = sessions.find(peer);
  if (!found || found->closing) return;
  Client& c = *found;
  const ojson m = parse_bounded_json<ojson>(text);
  const auto type = m.is_object() ? m.find("type") : m.end();
  if (type != m.end() && type->is_string()) {
    for (const auto& [name, take] : kMessages) {
      if (name == type->get_ref<const std::string&>() && (this->*take)(c, m)) return;
    }
  }
  if (c.view == View::kControl) return refuse(c, "unpaired", protocol::kUnpairedText, protocol::kCloseUnpaired);
  reject_message(c);
}

// {"type":"ping","id":n} from any socket: the clock, within the reply budget.
bool Hub::Impl::ping(Client& c, const ojson& m) {
  const auto id = m.find("id");
  if (id == m.end() || !id->is_number_integer()) return false;
  if (c.may_reply(setup.monotonic())) {
    c.peer.send(dump_json({{"type", "pong"}, {"id", id->get<std::int64_t>()}, {"time", setup.now_ms()}}));
  }
  return true;
}

// {"type":"hello","view":...}: the socket's first word, the view it is.
bool Hub::Impl::hello(Client& c, const ojson& m) {
  if (c.view != View::kNone || c.waiting) return false;
  const auto view = m.find("view");
  if (view == m.end()) return false;
  if (*view == "sala") {
    accept_view(c, View::kSala);
  } else if (view->is_string() && view->get_ref<const std::string&>() == protocol::kOverlaySegment) {
    accept_view(c, View::kTransmision);
  } else if (*view == "escenario") {
    attempt(c, m, &Impl::escenario_hello, settings.pin.has_value());
  } else if (*view == "control") {
    attempt(c, m, &Impl::control_hello, false);
  } else {
    return false;
  }
  return true;
}

// {"type":"pair",...}: a new remote asks to be paired, instead of a hello.
bool Hub::Impl::pair_request(Client& c, const ojson& m) {
  if (c.view != View::kNone || c.waiting) return false;
  attempt(c, m, &Impl::pair, false);
  return true;
}

// {"type":"command",...}: only a paired remote's socket sends one.
bool Hub::Impl::remote_command(Client& c, const ojson& m) {
  if (c.view != View::kControl) return false;
  command(c, m);
  return true;
}

// A proof of a secret, judged one at a time per address: after wrong ones from that
// address it waits its turn, and a PIN guess also waits for its slot among all addresses'
// guesses.
void Hub::Impl::attempt(Client& c, const ojson& m, Check check, bool pin_guess) {
  const auto turn = penalties.take_turn(c.address, setup.monotonic(), pin_guess);
  if (turn.try_later) {
    c.peer.close(protocol::kCloseTryLater);
    c.closing = true;
    return;
  }
  if (turn.wait.count() <= 0) return judge(c, m, check, pin_guess);
  c.waiting = true;
  std::weak_ptr<Impl> weak = weak_from_this();
  auto then = [weak, id = c.id, address = c.address, m, check, pin_guess] {
    const auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex);
    self->penalties.released(address);
    Client* waiting = self->sessions.find(id);
    if (!waiting || waiting->closing) return;  // gone: the guess stays spent
    waiting->waiting = false;
    self->judge(*waiting, m, check, pin_guess);
  };
  if (setup.slow_down) {
    // The injected delay may run at once: it must not find the lock held.
    boost::asio::post(timers, [slow = setup.slow_down, wait = turn.wait, then = std::move(then)] {
      try {
        slow(wait, then);
      } catch (const std::exception&) {  // the guess stays pending; its socket's end frees nothing else
      }
    });
  } else {
    after(turn.wait, std::move(then));
  }
}

void Hub::Impl::judge(Client& c, const ojson& m, Check check, bool pin_guess) {
  if ((this->*check)(c, m)) {
    penalties.right(c.address, setup.monotonic(), pin_guess);
  } else {
    penalties.wrong(c.address, setup.monotonic());
  }
}

}  // namespace cantorio::network_share
