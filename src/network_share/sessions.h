#pragma once
// The phones connected to the network share: one entry per open socket, keyed by a number
// no later socket of the same hub takes over, so a timer or a pending answer kept past its
// socket's end cannot reach the next one. Not locked itself: the hub's lock guards it, and
// what is sent to many phones is copied out under it and sent after it.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http_server/server.h"
#include "network_share/protocol.h"

namespace cantorio::network_share {

using SocketId = std::uint64_t;

// One open socket, as the hub follows it.
struct Client {
  // Replies to a phone's own messages (pongs, errors, acks): this many at once, then this
  // many a second. A phone past its budget gets no pong or ack, and its next error closes it.
  static constexpr double kReplyBurst = 30;
  static constexpr double kRepliesPerSecond = 10;

  Client(http_server::WebSocketPeer p, std::string from, std::string challenge)
      : peer(std::move(p)), address(std::move(from)), nonce(std::move(challenge)) {}
  http_server::WebSocketPeer peer;
  SocketId id = 0;
  std::string address;  // the phone's IP
  std::string nonce;    // hex, this socket's challenge
  protocol::View view = protocol::View::kNone;
  bool waiting = false;  // an attempt waits out its slow-down, or the operator's answer
  bool closing = false;  // refused: nothing more from it is heard or answered
  std::string device;    // control: the paired device
  std::string key;       // control: the bytes that key its MACs
  std::optional<std::int64_t> last_seq;
  double replies = kReplyBurst;  // what is left of its budget of replies
  std::chrono::steady_clock::time_point replies_counted{};

  // Whether a reply to the phone's own message fits its budget (spent when it does).
  bool may_reply(std::chrono::steady_clock::time_point now);
};

struct ViewCounts {
  int sala = 0, escenario = 0, control = 0;
};

class Sessions {
 public:
  // Follows a newly opened socket; a stale entry of the same handle goes.
  Client& add(Client client);
  Client* find(const http_server::WebSocketPeer& peer);
  Client* find(SocketId id);
  // Forgets a closed socket: its entry, or none when it was not followed.
  std::optional<Client> remove(const http_server::WebSocketPeer& peer);
  void clear();

  ViewCounts counts() const;
  // The sockets that follow the projection (an accepted view), to send to after the lock.
  std::vector<http_server::WebSocketPeer> following() const;
  template <class F>
  void for_each(F&& f) {
    for (auto& [id, c] : clients_) f(c);
  }

 private:
  std::map<SocketId, Client> clients_;
  std::map<const void*, SocketId> ids_;  // by the server's handle, while it is open
  SocketId last_id_ = 0;
};

}  // namespace cantorio::network_share
