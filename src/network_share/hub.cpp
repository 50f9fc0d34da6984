// The network share's server, its sockets and the operator's commands.
#include "network_share/hub.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "base/arg_rejection.h"
#include "base/bounded_json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/random.h"
#include "shell/bridge.h"
#include "network_share/compressed_site.h"
#include "network_share/settings.h"

namespace cantorio::network_share {
namespace {

namespace asio = boost::asio;
namespace hs = http_server;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using shell::dump_json;
using namespace std::chrono_literals;

constexpr std::string_view kPrivateSegment = "__cantorio__";
constexpr std::string_view kSocketSegment = "red";

// The texts a phone shows.
constexpr std::string_view kWrongPinText = "PIN incorrecto";
constexpr std::string_view kUnpairedText = "Este control no está emparejado";
constexpr std::string_view kPairingRefusedText = "El operador rechazó este control";
constexpr std::string_view kBadKeyText = "Código de emparejamiento no válido";
constexpr std::string_view kBadMessageText = "Mensaje no válido";
constexpr std::string_view kBadCommandText = "Orden no válida";
constexpr std::string_view kPortErrorText = "No se pudo abrir un puerto para compartir en la red.";
constexpr std::string_view kUnsavedText =
    "No se pudieron guardar los ajustes de la red: el cambio vale solo hasta cerrar el programa.";

// The socket's close codes: a wrong PIN, a remote not (or no longer) paired, no hello.
constexpr std::uint16_t kCloseWrongPin = 4003;
constexpr std::uint16_t kCloseUnpaired = 4001;
constexpr std::uint16_t kClosePolicy = 1008;
// Another guess from the same address is still waiting: come back later (no judgement,
// so a paired remote keeps its token).
constexpr std::uint16_t kCloseTryLater = 1013;

constexpr auto kPairingKeyLife = 10min;
constexpr auto kFirstWrongProofWait = 1000ms;
constexpr auto kLongestWrongProofWait = 30000ms;
// An address quiet this long after its last wait is forgiven, and the table keeps at most
// this many addresses.
constexpr auto kForgiveAfter = 10min;
constexpr std::size_t kMaxPenalties = 4096;
// PIN guesses from all addresses together: this many at once, then one per interval.
constexpr int kPinGuessBurst = 20;
constexpr auto kPinGuessInterval = 15000ms;
// Replies to a phone's own messages (pongs, errors, acks): this many at once, then this
// many a second. A phone past its budget gets no pong or ack, and its next error closes it.
constexpr double kReplyBurst = 30;
constexpr double kRepliesPerSecond = 10;
constexpr std::size_t kMaxRemoteName = 60;
constexpr int kHighestHymn = 613;

enum class View { kNone, kSala, kEscenario, kControl };

// Which socket a client is: a number never given to another socket of the same hub, so
// a timer or a pending answer kept past its socket's end cannot reach the next one.
using SocketId = std::uint64_t;

// One open socket, as the hub follows it.
struct Client {
  Client(hs::WebSocketPeer p, std::string from, std::string challenge)
      : peer(std::move(p)), address(std::move(from)), nonce(std::move(challenge)) {}
  hs::WebSocketPeer peer;
  std::string address;  // the phone's IP
  std::string nonce;    // hex, this socket's challenge
  View view = View::kNone;
  bool waiting = false;  // an attempt waits out its slow-down, or the operator's answer
  bool closing = false;  // refused: nothing more from it is heard or answered
  std::string device;    // control: the paired device
  std::string key;       // control: the bytes that key its MACs
  std::optional<std::int64_t> last_seq;
  double replies = kReplyBurst;  // what is left of its budget of replies
  std::chrono::steady_clock::time_point replies_counted{};
};

// A remote waiting for the operator's answer.
struct Pending {
  std::string name;
  SocketId socket = 0;
  std::string token_key;  // hex SHA-256 of the token it derives when accepted
};

// Wrong proofs from one address, and whether one of its guesses waits to be judged.
struct Penalty {
  int wrong = 0;
  std::chrono::steady_clock::time_point next_allowed{};
  bool pending = false;
};

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!platform::random_bytes(raw.data(), raw.size())) throw std::runtime_error("no random bytes");
  return to_hex(raw);
}

std::string lower(std::string_view hex) { return ascii_lower(hex); }

bool is_hex_of(const json& value, std::size_t length) {
  return value.is_string() && value.get_ref<const std::string&>().size() == length &&
         from_hex(value.get_ref<const std::string&>()).has_value();
}

std::string hmac_hex(std::string_view key, std::string_view message) { return to_hex(hmac_sha256(key, message)); }

bool proof_matches(const json& given, std::string_view key, std::string_view message) {
  return is_hex_of(given, 64) &&
         equal_in_constant_time(lower(given.get_ref<const std::string&>()), hmac_hex(key, message));
}

std::string refused_text(std::string_view reason, std::string_view message) {
  return dump_json({{"type", "refused"}, {"reason", reason}, {"message", message}});
}

std::string error_text(std::string_view message) { return dump_json({{"type", "error"}, {"message", message}}); }

bool is_mode(const json& value) {
  return value.is_string() && (value == "cantado" || value == "instrumental" || value == "acapella");
}

// The projection's state as the operator's page publishes it, checked field by field
// (the phones draw from it); none when a field is missing or wrong.
std::optional<ojson> checked_state(const json& s) {
  if (!s.is_object()) return std::nullopt;
  auto number = [&](const char* key, bool non_negative) -> std::optional<double> {
    const auto it = s.find(key);
    if (it == s.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!(v == v) || v > 1e300 || v < -1e300 || (non_negative && v < 0)) return std::nullopt;
    return v;
  };
  auto boolean = [&](const char* key) -> std::optional<bool> {
    const auto it = s.find(key);
    if (it == s.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  ojson out = ojson::object();
  const auto hymn = s.find("hymn");
  if (hymn == s.end()) return std::nullopt;
  if (hymn->is_null()) {
    out["hymn"] = nullptr;
  } else if (hymn->is_number_integer() && hymn->get<std::int64_t>() > 0) {
    out["hymn"] = hymn->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  const auto lyrics = s.find("lyrics");
  if (lyrics == s.end()) return std::nullopt;
  if (lyrics->is_null()) {
    out["lyrics"] = nullptr;
  } else if (lyrics->is_string() && !lyrics->get_ref<const std::string&>().empty() &&
             lyrics->get_ref<const std::string&>().size() <= 32) {
    out["lyrics"] = lyrics->get<std::string>();
  } else {
    return std::nullopt;
  }
  const auto position = number("position", true), at = number("at", false), duration = number("duration", true);
  const auto playing = boolean("playing"), black = boolean("black"), show_lyrics = boolean("showLyrics");
  if (!position || !at || !duration || !playing || !black || !show_lyrics) return std::nullopt;
  const auto color = s.find("colorMode");
  if (color == s.end() || !(*color == "light" || *color == "dark")) return std::nullopt;
  // The numbers as the page wrote them (a time in ms stays an integer).
  out["position"] = ojson::parse(s["position"].dump());
  out["at"] = ojson::parse(s["at"].dump());
  out["playing"] = *playing;
  out["duration"] = ojson::parse(s["duration"].dump());
  out["black"] = *black;
  out["showLyrics"] = *show_lyrics;
  out["colorMode"] = color->get<std::string>();
  return out;
}

// The neutral screen: no hymn, as the audience shows between hymns.
ojson neutral_state() {
  return {{"hymn", nullptr}, {"lyrics", nullptr},  {"position", 0},      {"at", 0}, {"playing", false}, {"duration", 0},
          {"black", false},  {"showLyrics", true}, {"colorMode", "dark"}};
}

// A remote's action as the operator's page executes it; none when it is malformed.
std::optional<ojson> checked_action(std::string_view body) {
  const json action = parse_bounded_json(body);
  if (!action.is_object()) return std::nullopt;
  const auto name = action.find("action");
  if (name == action.end() || !name->is_string()) return std::nullopt;
  const std::string& a = name->get_ref<const std::string&>();
  static constexpr std::array kPlain{"toggle", "play", "pause", "previous", "next", "black"};
  for (const char* plain : kPlain) {
    if (a == plain && action.size() == 1) return ojson{{"action", a}};
  }
  if (a == "hymn" && action.size() == 2) {
    const auto number = action.find("number");
    if (number != action.end() && number->is_number_integer() && number->get<std::int64_t>() >= 1 &&
        number->get<std::int64_t>() <= kHighestHymn) {
      return ojson{{"action", "hymn"}, {"number", number->get<std::int64_t>()}};
    }
  }
  if (a == "mode" && action.size() == 2) {
    const auto mode = action.find("mode");
    if (mode != action.end() && is_mode(*mode)) return ojson{{"action", "mode"}, {"mode", mode->get<std::string>()}};
  }
  return std::nullopt;
}

// At most `count` code points of UTF-8 text.
std::string first_code_points(const std::string& text, std::size_t count) {
  std::size_t end = 0, seen = 0;
  while (end < text.size() && seen < count) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++seen;
  }
  return text.substr(0, end);
}

}  // namespace

hs::Limits lan_limits() {
  hs::Limits limits;
  limits.max_websockets = 1000;
  limits.max_connections = 1100;
  limits.max_message_bytes = 4096;
  return limits;
}

struct Hub::Impl : std::enable_shared_from_this<Impl> {
  HubSetup setup;
  asio::io_context timers{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread timer_thread;
  CompressedSite compressed_site;  // has its own lock

  mutable std::mutex mutex;  // guards everything below
  Settings settings;
  std::unique_ptr<hs::Server> server;
  std::string error;  // the port could not be opened
  std::optional<FirewallNote> firewall;
  std::vector<NetworkAddress> addresses;
  std::vector<std::string> local_addresses;  // every IPv4 of the machine: the Hosts answered
  std::map<SocketId, Client> clients;
  std::map<const void*, SocketId> socket_ids;  // by the server's handle, while it is open
  SocketId last_socket_id = 0;
  std::map<std::string, Pending> pending;    // by device
  std::map<std::string, Penalty> penalties;  // by address
  // The moment from which PIN guesses are over their common budget (a GCRA's theoretical
  // arrival time): each guess takes its slot when it is made, not when it is judged.
  std::chrono::steady_clock::time_point pin_guesses_full{};
  std::uint64_t share_run = 0;  // counts starts and stops: the address poll of an older run ends
  std::optional<std::pair<std::string, std::int64_t>> pairing_key;  // hex key, expiry (ms)
  std::string state_message;

  explicit Impl(HubSetup s) : setup(std::move(s)) {
    if (!setup.now_ms) {
      setup.now_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      };
    }
    if (!setup.monotonic) setup.monotonic = [] { return std::chrono::steady_clock::now(); };
    if (!setup.addresses) setup.addresses = usable_network_addresses;
    if (!setup.local_addresses) setup.local_addresses = local_ipv4_addresses;
    state_message = dump_json({{"type", "state"}, {"state", neutral_state()}, {"mode", nullptr}});
  }

  void after(std::chrono::milliseconds wait, std::function<void()> fn) {
    auto timer = std::make_shared<asio::steady_timer>(timers, wait);
    timer->async_wait([timer, fn = std::move(fn)](boost::system::error_code ec) {
      if (!ec) fn();
    });
  }

  // ---- status ----

  ojson status_locked() const {
    ojson s = ojson::object();
    s["enabled"] = settings.enabled;
    s["port"] = server ? ojson(server->port()) : ojson(nullptr);
    ojson list = ojson::array();
    if (server) {
      for (const auto& a : addresses) {
        list.push_back({{"address", a.address},
                        {"label", network_kind_label(a.kind)},
                        {"interface", a.interface_name},
                        {"url", "http://" + a.address + ":" + std::to_string(server->port()) + "/sala"}});
      }
    }
    s["addresses"] = std::move(list);
    int sala = 0, escenario = 0, control = 0;
    for (const auto& [key, c] : clients) {
      sala += c.view == View::kSala;
      escenario += c.view == View::kEscenario;
      control += c.view == View::kControl;
    }
    s["connected"] = {{"sala", sala}, {"escenario", escenario}, {"control", control}};
    s["pin"] = settings.pin.has_value();
    ojson remotes = ojson::array();
    for (const auto& r : settings.remotes)
      remotes.push_back({{"device", r.device}, {"name", r.name}, {"paired", r.paired}});
    s["remotes"] = std::move(remotes);
    ojson waiting = ojson::array();
    for (const auto& [device, p] : pending) waiting.push_back({{"device", device}, {"name", p.name}});
    s["pending"] = std::move(waiting);
    s["firewall"] = firewall ? ojson{{"message", firewall->message}, {"step", firewall->step}} : ojson(nullptr);
    s["error"] = error.empty() ? ojson(nullptr) : ojson(error);
    return s;
  }

  void changed_locked() const {
    if (setup.events) setup.events->emit(kStatusEvent, status_locked());
  }

  // Empty, or the operator's text when the settings could not be written.
  std::string save_locked() {
    const int error = save_settings(setup.settings_file, settings);
    if (error == 0) return {};
    return std::string(kUnsavedText) + " (" + platform::error_text(error) + ")";
  }

  // ---- starting and stopping ----

  bool host_allowed(std::string_view host) {
    std::lock_guard lock(mutex);
    const std::string port = ":" + std::to_string(server_port);
    if (host == "127.0.0.1" + port || host == "localhost" + port) return true;
    return std::any_of(local_addresses.begin(), local_addresses.end(),
                       [&](const std::string& a) { return host == a + port; });
  }

  std::uint16_t server_port = 0;  // set under the lock, which the Host check waits for

  void start_locked() {
    if (server) return;
    error.clear();
    firewall.reset();
    addresses = setup.addresses();
    local_addresses = setup.local_addresses();
    std::weak_ptr<Impl> weak = weak_from_this();
    hs::Routes routes;
    routes.get = [weak](const hs::Request& request) {
      const auto self = weak.lock();
      return self ? self->site(request) : hs::Response::empty(503);
    };
    routes.upgrade = [weak](const hs::Request& request) {
      const auto self = weak.lock();
      if (!self) return hs::Upgrade{hs::Response::empty(503), {}, {}};
      return self->open_socket(request);
    };
    hs::Reach reach;
    reach.all_ipv4 = true;
    // A request that comes before the port is noted here waits for the lock, held until it is.
    reach.host_allowed = [weak](std::string_view host) {
      const auto self = weak.lock();
      return self && self->host_allowed(host);
    };
    try {
      server = std::make_unique<hs::Server>(std::move(routes), setup.limits, setup.preferred_port, std::move(reach));
    } catch (const std::exception&) {
      error = std::string(kPortErrorText);
      return;
    }
    server_port = server->port();
    if (setup.firewall) {
      asio::post(timers, [weak, port = server_port] {
        const auto self = weak.lock();
        if (!self) return;
        auto note = self->setup.firewall(port);
        std::lock_guard lock(self->mutex);
        if (!self->server || self->server_port != port) return;
        self->firewall = std::move(note);
        self->changed_locked();
      });
    }
    refresh_addresses_later(++share_run);
  }

  // Interfaces come and go (a laptop joins the Wi-Fi): the list, and the Host check, follow.
  // One poll per run of sharing: it ends when sharing stops, or starts again.
  void refresh_addresses_later(std::uint64_t run) {
    std::weak_ptr<Impl> weak = weak_from_this();
    after(setup.address_refresh, [weak, run] {
      const auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex);
        if (!self->server || self->share_run != run) return;
      }
      auto now = self->setup.addresses();
      auto local = self->setup.local_addresses();
      std::lock_guard lock(self->mutex);
      if (!self->server || self->share_run != run) return;
      self->local_addresses = std::move(local);
      const auto same = [](const NetworkAddress& a, const NetworkAddress& b) {
        return a.address == b.address && a.interface_name == b.interface_name && a.kind == b.kind;
      };
      if (!std::equal(now.begin(), now.end(), self->addresses.begin(), self->addresses.end(), same)) {
        self->addresses = std::move(now);
        self->changed_locked();
      }
      self->refresh_addresses_later(run);
    });
  }

  // Takes the server out; the caller destroys it with the lock released (its thread may
  // be waiting for the lock in a handler).
  std::unique_ptr<hs::Server> stop_locked() {
    ++share_run;
    clients.clear();
    socket_ids.clear();
    pending.clear();
    firewall.reset();
    return std::move(server);
  }

  // ---- HTTP ----

  hs::Response site(const hs::Request& request) {
    // Nothing of the bridge, and no track: only the site's own files.
    if (!request.path.empty() && request.path[0] == kPrivateSegment) return hs::Response::empty(404);
    if (request.path.size() == 1 && request.path[0] == "sw.js") return hs::Response::empty(404);
    return compressed_site.answer(setup.site, request);
  }

  hs::Upgrade open_socket(const hs::Request& request) {
    hs::Upgrade upgrade;
    if (request.path.size() != 2 || request.path[0] != kPrivateSegment || request.path[1] != kSocketSegment) {
      upgrade.refusal = hs::Response::empty(404);
      return upgrade;
    }
    // A page of this server only: its origin is the address the phone asked for.
    const auto origin = request.header("Origin");
    const auto host = request.header("Host");
    if (!origin || !host || *origin != "http://" + std::string(*host)) {
      upgrade.refusal = hs::Response::empty(403);
      return upgrade;
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    upgrade.handler.opened = [weak, address = request.remote_address](const hs::WebSocketPeer& peer) {
      if (const auto self = weak.lock()) self->opened(peer, address);
    };
    upgrade.handler.message = [weak](const hs::WebSocketPeer& peer, const std::string& text) {
      if (const auto self = weak.lock()) self->message(peer, text);
    };
    upgrade.handler.closed = [weak](const hs::WebSocketPeer& peer) {
      if (const auto self = weak.lock()) self->closed(peer);
    };
    return upgrade;
  }

  // ---- sockets ----

  void opened(const hs::WebSocketPeer& peer, const std::string& address) {
    std::lock_guard lock(mutex);
    Client c{peer, address, random_hex(16)};
    c.replies_counted = setup.monotonic();
    ojson welcome = {
        {"type", "welcome"}, {"nonce", c.nonce}, {"time", setup.now_ms()}, {"pin", settings.pin.has_value()}};
    if (settings.pin) welcome["salt"] = settings.pin->salt;
    peer.send(dump_json(welcome));
    const SocketId id = ++last_socket_id;
    // A handle is only reused once its socket has gone: what still names it is stale.
    if (const auto stale = socket_ids.find(peer.key()); stale != socket_ids.end()) clients.erase(stale->second);
    socket_ids[peer.key()] = id;
    clients.emplace(id, std::move(c));
    std::weak_ptr<Impl> weak = weak_from_this();
    after(setup.hello_timeout, [weak, id] {
      const auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      const auto it = self->clients.find(id);
      if (it == self->clients.end() || it->second.view != View::kNone || it->second.waiting) return;
      it->second.peer.close(kClosePolicy);
      it->second.closing = true;
    });
  }

  Client* client_of(const hs::WebSocketPeer& peer) {
    const auto id = socket_ids.find(peer.key());
    if (id == socket_ids.end()) return nullptr;
    const auto it = clients.find(id->second);
    return it == clients.end() ? nullptr : &it->second;
  }

  void closed(const hs::WebSocketPeer& peer) {
    std::lock_guard lock(mutex);
    const auto found = socket_ids.find(peer.key());
    if (found == socket_ids.end()) return;
    const SocketId id = found->second;
    socket_ids.erase(found);
    const auto it = clients.find(id);
    if (it == clients.end()) return;
    const bool counted = it->second.view != View::kNone;
    clients.erase(it);
    bool was_pending = false;
    for (auto p = pending.begin(); p != pending.end();) {
      if (p->second.socket == id) {
        p = pending.erase(p);
        was_pending = true;
      } else {
        ++p;
      }
    }
    if (counted || was_pending) changed_locked();
  }

  void refuse(Client& c, std::string_view reason, std::string_view message, std::uint16_t code) {
    c.peer.send(refused_text(reason, message));
    c.peer.close(code);
    c.view = View::kNone;
    c.closing = true;
  }

  // Whether a reply to the phone's own message fits its budget (spent when it does).
  bool may_reply(Client& c) {
    const auto now = setup.monotonic();
    const double seconds = std::chrono::duration<double>(now - c.replies_counted).count();
    if (seconds > 0) {
      c.replies = std::min(kReplyBurst, c.replies + seconds * kRepliesPerSecond);
      c.replies_counted = now;
    }
    if (c.replies < 1) return false;
    c.replies -= 1;
    return true;
  }

  // A message the hub cannot take: an error reply within the budget, else the socket ends.
  void reject_message(Client& c) {
    if (may_reply(c)) {
      c.peer.send(error_text(kBadMessageText));
      return;
    }
    c.peer.close(kClosePolicy);
    c.closing = true;
  }

  void accept_view(Client& c, View view) {
    c.view = view;
    c.waiting = false;
    c.peer.send_latest(state_message);
    changed_locked();
  }

  void message(const hs::WebSocketPeer& peer, const std::string& text) {
    std::lock_guard lock(mutex);
    Client* found = client_of(peer);
    if (!found || found->closing) return;
    Client& c = *found;
    const json m = parse_bounded_json(text);
    const json* type = m.is_object() && m.contains("type") && m["type"].is_string() ? &m["type"] : nullptr;
    if (type && *type == "ping") {
      const auto id = m.find("id");
      if (id != m.end() && id->is_number_integer()) {
        if (may_reply(c)) {
          peer.send(dump_json({{"type", "pong"}, {"id", id->get<std::int64_t>()}, {"time", setup.now_ms()}}));
        }
        return;
      }
    }
    if (c.view == View::kControl) {
      if (type && *type == "command") return command(c, m);
      return refuse(c, "unpaired", kUnpairedText, kCloseUnpaired);
    }
    if (c.view == View::kNone && !c.waiting && type) {
      if (*type == "hello") {
        const auto view = m.find("view");
        if (view != m.end() && *view == "sala") return accept_view(c, View::kSala);
        if (view != m.end() && *view == "escenario") {
          return attempt(c, m, &Impl::escenario_hello, settings.pin.has_value());
        }
        if (view != m.end() && *view == "control") return attempt(c, m, &Impl::control_hello, false);
      } else if (*type == "pair") {
        return attempt(c, m, &Impl::pair, false);
      }
    }
    reject_message(c);
  }

  // A proof of a secret, judged one at a time per address: after wrong ones from that
  // address it waits its turn, and a PIN guess also waits for its slot among all
  // addresses' guesses. Each guess is counted when it is made, so guesses sent side by
  // side queue up instead of sharing one wait. The check returns whether the proof was
  // right.
  using Check = bool (Impl::*)(Client&, const json&);
  void attempt(Client& c, const json& m, Check check, bool pin_guess) {
    const auto now = setup.monotonic();
    prune_penalties(now);
    Penalty& p = penalties[c.address];
    if (p.pending) {
      c.peer.close(kCloseTryLater);
      c.closing = true;
      return;
    }
    auto start = std::max(now, p.next_allowed);
    if (pin_guess) {
      const auto full = std::max(pin_guesses_full, now);
      start = std::max(start, full - (kPinGuessBurst - 1) * kPinGuessInterval);
      pin_guesses_full = std::max(full, start) + kPinGuessInterval;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(start - now);
    if (wait.count() <= 0) return judge(c, m, check, pin_guess);
    c.waiting = true;
    p.pending = true;
    std::weak_ptr<Impl> weak = weak_from_this();
    auto then = [weak, id = socket_id_of(c), address = c.address, m, check, pin_guess] {
      const auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      if (const auto penalty = self->penalties.find(address); penalty != self->penalties.end()) {
        penalty->second.pending = false;
      }
      const auto it = self->clients.find(id);
      if (it == self->clients.end() || it->second.closing) return;  // gone: the guess stays spent
      it->second.waiting = false;
      self->judge(it->second, m, check, pin_guess);
    };
    if (setup.slow_down) {
      // The injected delay may run at once: it must not find the lock held.
      asio::post(timers, [slow = setup.slow_down, wait, then = std::move(then)] { slow(wait, then); });
    } else {
      after(wait, std::move(then));
    }
  }

  SocketId socket_id_of(const Client& c) const {
    const auto it = socket_ids.find(c.peer.key());
    return it == socket_ids.end() ? 0 : it->second;
  }

  void judge(Client& c, const json& m, Check check, bool pin_guess) {
    if ((this->*check)(c, m)) {
      penalties.erase(c.address);
      // A right PIN gives its slot back: the musicians do not use up the budget.
      if (pin_guess) pin_guesses_full = std::max(setup.monotonic(), pin_guesses_full - kPinGuessInterval);
    } else {
      count_wrong(c.address);
    }
  }

  // Forgets addresses quiet for a while, and the oldest past the table's bound.
  void prune_penalties(std::chrono::steady_clock::time_point now) {
    std::erase_if(penalties, [&](const auto& entry) {
      return !entry.second.pending && now > entry.second.next_allowed + kForgiveAfter;
    });
    while (penalties.size() >= kMaxPenalties) {
      auto oldest = penalties.end();
      for (auto it = penalties.begin(); it != penalties.end(); ++it) {
        if (!it->second.pending &&
            (oldest == penalties.end() || it->second.next_allowed < oldest->second.next_allowed)) {
          oldest = it;
        }
      }
      if (oldest == penalties.end()) break;
      penalties.erase(oldest);
    }
  }

  bool escenario_hello(Client& c, const json& m) {
    if (settings.pin) {
      const auto proof = m.find("proof");
      const auto key = from_hex(settings.pin->hash).value_or("");
      if (proof == m.end() || !proof_matches(*proof, key, c.nonce)) {
        refuse(c, "pin", kWrongPinText, kCloseWrongPin);
        return false;
      }
    }
    accept_view(c, View::kEscenario);
    return true;
  }

  const Remote* remote_of(std::string_view device) const {
    for (const auto& r : settings.remotes) {
      if (r.device == device) return &r;
    }
    return nullptr;
  }

  bool control_hello(Client& c, const json& m) {
    const auto device = m.find("device"), proof = m.find("proof");
    const Remote* remote =
        device != m.end() && is_hex_of(*device, 32) ? remote_of(lower(device->get<std::string>())) : nullptr;
    const std::string key = remote ? from_hex(remote->token_sha256).value_or("") : std::string();
    if (!remote || proof == m.end() || !proof_matches(*proof, key, c.nonce)) {
      refuse(c, "unpaired", kUnpairedText, kCloseUnpaired);
      return false;
    }
    c.device = remote->device;
    c.key = key;
    accept_view(c, View::kControl);
    return true;
  }

  bool pair(Client& c, const json& m) {
    const auto device = m.find("device"), name = m.find("name"), proof = m.find("proof");
    const bool open = pairing_key && setup.now_ms() < pairing_key->second;
    const std::string key = open ? from_hex(pairing_key->first).value_or("") : std::string();
    if (!open || device == m.end() || !is_hex_of(*device, 32) || name == m.end() || !name->is_string() ||
        proof == m.end() || !proof_matches(*proof, key, c.nonce)) {
      refuse(c, "key", kBadKeyText, kCloseUnpaired);
      return false;
    }
    // One device, once: the key is spent.
    pairing_key.reset();
    const std::string id = lower(device->get<std::string>());
    const Digest token = hmac_sha256(key, "cantorio-remote:" + id + ":" + c.nonce);
    const std::string token_bytes(reinterpret_cast<const char*>(token.data()), token.size());
    pending[id] = Pending{first_code_points(name->get<std::string>(), kMaxRemoteName), socket_id_of(c),
                          to_hex(sha256(token_bytes))};
    c.device = id;
    c.waiting = true;
    c.peer.send(dump_json({{"type", "pairing"}}));
    changed_locked();
    return true;
  }

  void count_wrong(const std::string& address) {
    Penalty& p = penalties[address];
    ++p.wrong;
    auto wait = kFirstWrongProofWait;
    for (int i = 1; i < p.wrong && wait < kLongestWrongProofWait; ++i) wait *= 2;
    p.next_allowed = setup.monotonic() + std::min(wait, kLongestWrongProofWait);
  }

  void command(Client& c, const json& m) {
    const auto seq = m.find("seq"), body = m.find("body"), mac = m.find("mac");
    const Remote* remote = remote_of(c.device);
    const bool well_formed =
        seq != m.end() && seq->is_number_integer() && body != m.end() && body->is_string() && mac != m.end();
    const bool genuine =
        well_formed && remote && from_hex(remote->token_sha256).value_or("") == c.key &&
        (!c.last_seq || seq->get<std::int64_t>() > *c.last_seq) &&
        proof_matches(*mac, c.key,
                      c.nonce + "\n" + std::to_string(seq->get<std::int64_t>()) + "\n" + body->get<std::string>());
    if (!genuine) {
      count_wrong(c.address);
      refuse(c, "unpaired", kUnpairedText, kCloseUnpaired);
      changed_locked();
      return;
    }
    const std::int64_t n = seq->get<std::int64_t>();
    c.last_seq = n;
    auto action = checked_action(body->get<std::string>());
    if (!action) {
      if (may_reply(c)) {
        c.peer.send(dump_json({{"type", "error"}, {"seq", n}, {"message", kBadCommandText}}));
      } else {
        c.peer.close(kClosePolicy);
        c.closing = true;
      }
      return;
    }
    if (may_reply(c)) c.peer.send(dump_json({{"type", "ack"}, {"seq", n}}));
    (*action)["device"] = c.device;
    if (setup.events) setup.events->emit(kRemoteEvent, *action);
  }
};

Hub::Hub(HubSetup setup) : impl_(std::make_shared<Impl>(std::move(setup))) {
  Impl& impl = *impl_;
  impl.settings = load_settings(impl.setup.settings_file);
  // A file of an earlier version kept the keys themselves, open to others: rewrite it now.
  if (impl.settings.unsealed_keys) impl.save_locked();
  impl.work.emplace(asio::make_work_guard(impl.timers));
  impl.timer_thread = std::thread([&impl] { impl.timers.run(); });
  std::lock_guard lock(impl.mutex);
  if (impl.settings.enabled) impl.start_locked();
}

Hub::~Hub() {
  std::unique_ptr<hs::Server> server;
  {
    std::lock_guard lock(impl_->mutex);
    server = impl_->stop_locked();
  }
  server.reset();
  impl_->work.reset();
  impl_->timers.stop();
  if (impl_->timer_thread.joinable()) impl_->timer_thread.join();
}

ojson Hub::status() {
  std::lock_guard lock(impl_->mutex);
  return impl_->status_locked();
}

ojson Hub::set_enabled(bool enabled, std::string* unsaved) {
  std::unique_ptr<hs::Server> stopped;
  ojson status;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->settings.enabled != enabled) {
      impl_->settings.enabled = enabled;
      if (auto failed = impl_->save_locked(); unsaved) *unsaved = std::move(failed);
    }
    if (enabled) {
      impl_->start_locked();
    } else {
      impl_->error.clear();
      stopped = impl_->stop_locked();
    }
    impl_->changed_locked();
    status = impl_->status_locked();
  }
  stopped.reset();
  return status;
}

std::string Hub::publish(const json& state, const json& mode) {
  std::optional<ojson> checked = state.is_null() ? std::optional<ojson>(neutral_state()) : checked_state(state);
  if (!checked) return invalid_args_text("network_share_publish", "state", "expected a projection state or null");
  if (!mode.is_null() && !is_mode(mode)) {
    return invalid_args_text("network_share_publish", "mode", "expected cantado, instrumental, acapella or null");
  }
  const std::string text = dump_json({{"type", "state"}, {"state", *checked}, {"mode", ojson::parse(mode.dump())}});
  std::lock_guard lock(impl_->mutex);
  impl_->state_message = text;
  for (const auto& [key, c] : impl_->clients) {
    if (c.view != View::kNone) c.peer.send_latest(text);
  }
  return {};
}

ojson Hub::new_pairing_key() {
  std::lock_guard lock(impl_->mutex);
  const std::string key = random_hex(16);
  const std::int64_t expires =
      impl_->setup.now_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(kPairingKeyLife).count();
  impl_->pairing_key.emplace(key, expires);
  std::string url;
  if (impl_->server && !impl_->addresses.empty()) {
    url = "http://" + impl_->addresses.front().address + ":" + std::to_string(impl_->server->port()) +
          "/control#pair=" + key;
  }
  return {{"url", url.empty() ? ojson(nullptr) : ojson(url)}, {"key", key}, {"expires", expires}};
}

ojson Hub::answer_pairing(std::string_view device, bool accept, std::string* unsaved) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  const auto found = impl.pending.find(lower(device));
  if (found != impl.pending.end()) {
    const std::string id = found->first;
    const Pending p = found->second;
    impl.pending.erase(found);
    const auto it = impl.clients.find(p.socket);
    if (accept) {
      auto& remotes = impl.settings.remotes;
      remotes.erase(std::remove_if(remotes.begin(), remotes.end(), [&](const Remote& r) { return r.device == id; }),
                    remotes.end());
      remotes.push_back(Remote{id, p.name, impl.setup.now_ms(), p.token_key});
      if (auto failed = impl.save_locked(); unsaved) *unsaved = std::move(failed);
      if (it != impl.clients.end()) {
        it->second.device = id;
        it->second.key = from_hex(p.token_key).value_or("");
        it->second.peer.send(dump_json({{"type", "paired"}, {"device", id}}));
        impl.accept_view(it->second, View::kControl);
      }
    } else if (it != impl.clients.end()) {
      impl.refuse(it->second, "pairing", kPairingRefusedText, kCloseUnpaired);
    }
    impl.changed_locked();
  }
  return impl.status_locked();
}

ojson Hub::revoke(std::string_view device, std::string* unsaved) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  const std::string id = lower(device);
  auto& remotes = impl.settings.remotes;
  const auto kept = std::remove_if(remotes.begin(), remotes.end(), [&](const Remote& r) { return r.device == id; });
  if (kept != remotes.end()) {
    remotes.erase(kept, remotes.end());
    if (auto failed = impl.save_locked(); unsaved) *unsaved = std::move(failed);
    // Its sockets close at once, not at its next command.
    for (auto& [key, c] : impl.clients) {
      if (c.view == View::kControl && c.device == id) impl.refuse(c, "unpaired", kUnpairedText, kCloseUnpaired);
    }
    impl.changed_locked();
  }
  return impl.status_locked();
}

std::string Hub::set_pin(std::string_view pin) {
  if (!pin.empty() && !is_valid_pin(pin)) {
    return invalid_args_text("network_share_set_pin", "pin", "expected 4 to 8 digits, or an empty text");
  }
  std::string salt;
  if (!pin.empty()) salt = from_hex(random_hex(16)).value_or("");
  std::lock_guard lock(impl_->mutex);
  if (pin.empty()) {
    impl_->settings.pin.reset();
  } else {
    impl_->settings.pin = hash_pin(pin, salt);
  }
  std::string unsaved = impl_->save_locked();
  impl_->changed_locked();
  return unsaved;
}

std::optional<std::uint16_t> Hub::port() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->server) return std::nullopt;
  return impl_->server->port();
}

shell::NetworkShareAnswer Hub::answer(std::string_view command, const json& args) {
  const std::string cmd(command);
  auto ok = [](ojson value) { return shell::NetworkShareAnswer{true, std::move(value), {}}; };
  auto fail = [](std::string text) { return shell::NetworkShareAnswer{false, nullptr, std::move(text)}; };
  // The value of one key of the given type, or the rejection text in `error`.
  std::string error;
  auto field = [&](std::string_view key, json::value_t type, std::string_view expected) -> const json* {
    const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
    if (!args.is_object() || it == args.end()) {
      error = missing_key_text(cmd, key);
      return nullptr;
    }
    if (it->type() != type) {
      error = wrong_type_text(cmd, key, *it, expected);
      return nullptr;
    }
    return &*it;
  };

  if (command == "network_share_status") return ok(status());
  if (command == "network_share_set_enabled") {
    const json* enabled = field("enabled", json::value_t::boolean, "a boolean");
    if (!enabled) return fail(error);
    std::string unsaved;
    ojson now = set_enabled(enabled->get<bool>(), &unsaved);
    return unsaved.empty() ? ok(std::move(now)) : fail(std::move(unsaved));
  }
  if (command == "network_share_publish") {
    const auto state = args.is_object() ? args.find("state") : args.end();
    if (state == args.end()) return fail(missing_key_text(cmd, "state"));
    const auto mode = args.find("mode");
    std::string rejected = publish(*state, mode == args.end() ? json(nullptr) : *mode);
    return rejected.empty() ? ok(nullptr) : fail(std::move(rejected));
  }
  if (command == "network_share_new_pairing_key") return ok(new_pairing_key());
  if (command == "network_share_answer_pairing") {
    const json* device = field("device", json::value_t::string, "a string");
    if (!device) return fail(error);
    const json* accept = field("accept", json::value_t::boolean, "a boolean");
    if (!accept) return fail(error);
    std::string unsaved;
    ojson now = answer_pairing(device->get<std::string>(), accept->get<bool>(), &unsaved);
    return unsaved.empty() ? ok(std::move(now)) : fail(std::move(unsaved));
  }
  if (command == "network_share_revoke") {
    const json* device = field("device", json::value_t::string, "a string");
    if (!device) return fail(error);
    std::string unsaved;
    ojson now = revoke(device->get<std::string>(), &unsaved);
    return unsaved.empty() ? ok(std::move(now)) : fail(std::move(unsaved));
  }
  if (command == "network_share_set_pin") {
    const json* pin = field("pin", json::value_t::string, "a string");
    if (!pin) return fail(error);
    std::string rejected = set_pin(pin->get<std::string>());
    return rejected.empty() ? ok(status()) : fail(std::move(rejected));
  }
  return fail("Command " + cmd + " not found");
}

}  // namespace cantorio::network_share
