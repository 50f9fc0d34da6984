#pragma once
// The connections of one server by client address, and which one gives way when a cap is
// reached: a cap for the whole server and one for each address, so that one host cannot
// take the room every other host needs. A new connection over a cap closes an idle one
// (waiting for its next request, or for the rest of a slow header): first one that never
// showed the program's secret, then one of the address that holds the most, then the
// one idle longest. Busy connections are never closed for room; when none is idle the
// new connection is refused. Touched on the server's thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace cantorio::http_server {

class Capacity {
 public:
  using Id = std::uint64_t;

  Capacity(std::size_t max_open, std::size_t max_per_address)
      : max_open_(max_open), max_per_address_(max_per_address) {}

  // Room for one more connection from `address`: true when there is room, if need be
  // after closing an idle connection (its `close` is called and it is forgotten).
  bool make_room(const std::string& address);
  // Counts a connection in, busy; `close` ends it when it must give way.
  Id add(const std::string& address, std::function<void()> close);
  // Counts it out; an id already forgotten is ignored.
  void remove(Id id);
  // Waiting for a request (true) or working on one (false).
  void set_idle(Id id, bool idle);
  // It showed the program's secret: it gives way last.
  void set_trusted(Id id);

  std::size_t open() const { return entries_.size(); }
  std::size_t open_from(const std::string& address) const;

 private:
  struct Entry {
    std::string address;
    std::function<void()> close;
    bool idle = false;
    bool trusted = false;
    std::uint64_t idle_since = 0;  // a tick of this registry: smaller is longer ago
  };
  // The connection to close for room (among those of `address`, when not empty).
  std::map<Id, Entry>::iterator pick(const std::string& address);

  std::size_t max_open_;
  std::size_t max_per_address_;
  std::map<Id, Entry> entries_;
  std::map<std::string, std::size_t> per_address_;
  Id next_id_ = 1;
  std::uint64_t tick_ = 0;
};

}  // namespace cantorio::http_server
