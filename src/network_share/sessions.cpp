// The network share's table of open sockets and each one's reply budget.
#include "network_share/sessions.h"

#include <algorithm>

namespace cantorio::network_share {

// A token bucket refilled on demand, without a timer: once empty, half a second brings back 0.5 *
// 10 = 5 replies, never more than 30 in total. Fractions are kept between calls, and a refused
// reply costs nothing.
bool Client::may_reply(std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - replies_counted).count();
  if (seconds > 0) {
    replies = std::min(kReplyBurst, replies + seconds * kRepliesPerSecond);
    replies_counted = now;
  }
  if (replies < 1) return false;
  replies -= 1;
  return true;
}

Client& Sessions::add(Client client) {
  const void* handle = client.peer.key();
  // A handle is only reused once its socket has gone: what still names it is stale.
  if (const auto stale = ids_.find(handle); stale != ids_.end()) clients_.erase(stale->second);
  // Numbers start at 1, so 0 names no socket.
  client.id = ++last_id_;
  ids_[handle] = client.id;
  // Map nodes do not move, so the returned reference holds until this entry is erased.
  return clients_.emplace(client.id, std::move(client)).first->second;
}

Client* Sessions::find(const http_server::WebSocketPeer& peer) {
  const auto id = ids_.find(peer.key());
  return id == ids_.end() ? nullptr : find(id->second);
}

Client* Sessions::find(SocketId id) {
  const auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : &it->second;
}

// The entry is moved out before it is erased, so the caller can still read its view and device.
std::optional<Client> Sessions::remove(const http_server::WebSocketPeer& peer) {
  const auto found = ids_.find(peer.key());
  if (found == ids_.end()) return std::nullopt;
  const SocketId id = found->second;
  ids_.erase(found);
  const auto it = clients_.find(id);
  if (it == clients_.end()) return std::nullopt;
  Client gone = std::move(it->second);
  clients_.erase(it);
  return gone;
}

// last_id_ is left alone on purpose: starting again from 1 would let an old timer's number reach a
// new socket.
void Sessions::clear() {
  clients_.clear();
  ids_.clear();
}

ViewCounts Sessions::counts() const {
  ViewCounts n;
  for (const auto& [id, c] : clients_) {
    // Each comparison adds 0 or 1. Sockets without an accepted view, and overlay ones, count
    // nowhere.
    n.sala += c.view == protocol::View::kSala;
    n.escenario += c.view == protocol::View::kEscenario;
    n.control += c.view == protocol::View::kControl;
  }
  return n;
}

std::vector<http_server::WebSocketPeer> Sessions::following() const {
  std::vector<http_server::WebSocketPeer> peers;
  for (const auto& [id, c] : clients_) {
    if (c.view != protocol::View::kNone) peers.push_back(c.peer);
  }
  return peers;
}

}  // namespace cantorio::network_share
