/*
 * Keeps an entry per open connection and a count per address, which add and remove change
 * together. Callers ask make_room first, since add checks no cap. The idle and trusted marks then
 * steer pick.
 */
#include "http_server/capacity.h"

#include <tuple>
#include <utility>

namespace cantorio::http_server {

std::size_t Capacity::open_from(const std::string& address) const {
  const auto it = per_address_.find(address);
  return it == per_address_.end() ? 0 : it->second;
}

std::map<Capacity::Id, Capacity::Entry>::iterator Capacity::pick(const std::string& address) {
  auto best = entries_.end();
  // Smaller gives way first: untrusted, then the address that holds more, then older.
  auto rank = [this](const Entry& e) { return std::make_tuple(e.trusted, ~open_from(e.address), e.idle_since); };
  // The complement reverses the order of counts: ~5 is below ~2, so an address with five open
  // gives way before one with two.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->second.idle || (!address.empty() && it->second.address != address)) continue;
    if (best == entries_.end() || rank(it->second) < rank(best->second)) best = it;
  }
  return best;
}

bool Capacity::make_room(const std::string& address) {
  // A per-address cap of 0 means unlimited, but a max_open_ of 0 leaves no room.
  const bool address_full = max_per_address_ != 0 && open_from(address) >= max_per_address_;
  const bool all_full = entries_.size() >= max_open_;
  if (!address_full && !all_full) return true;
  // Closing another address's connection would leave this one still at its cap.
  const auto victim = pick(address_full ? address : std::string());
  if (victim == entries_.end()) return false;
  // Forgotten before it is closed: its close may end it at once, or only later.
  auto close = std::move(victim->second.close);
  // This destroys the entry, hence the move above; the session's own later remove finds nothing
  // and counts nothing twice.
  remove(victim->first);
  if (close) close();
  return true;
}

Capacity::Id Capacity::add(const std::string& address, std::function<void()> close) {
  const Id id = next_id_++;
  entries_.emplace(id, Entry{address, std::move(close)});
  ++per_address_[address];
  return id;
}

void Capacity::remove(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const auto count = per_address_.find(it->second.address);
  if (count != per_address_.end() && --count->second == 0) per_address_.erase(count);
  entries_.erase(it);
}

void Capacity::set_idle(Id id, bool idle) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // Marking an idle connection idle again keeps its place in the order.
  if (idle && !it->second.idle) it->second.idle_since = ++tick_;
  it->second.idle = idle;
}

void Capacity::set_trusted(Id id) {
  const auto it = entries_.find(id);
  if (it != entries_.end()) it->second.trusted = true;
}

}  // namespace cantorio::http_server
