#pragma once
// Simulated phones for the network-share benchmark: WebSocket clients, each from a
// loopback address of its own (127.1.x.y) to 127.0.0.1, that open the phones' socket as
// the congregation's page does (Origin, hello "sala", a few clock pings) and then follow
// the operator's projection state. Each state received is told to the caller with the
// publish number it carries and the time it arrived.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cantorio::bench {

// The publish number a benchmark's state carries: its "at" field holds kStateBase + n.
inline constexpr std::int64_t kStateBase = 1'700'000'000'000;

struct SwarmOptions {
  std::uint16_t port = 0;
  std::size_t phones = 500;
  // Handshakes under way at once (a hall of phones joining is not one burst).
  std::size_t connecting_at_once = 50;
  // Clock pings each phone sends after its hello, one after the other's answer.
  int pings = 3;
};

// What the swarm tells as it goes; called on the swarm's threads.
struct SwarmEvents {
  // A phone has its snapshot (the first state after its hello).
  std::function<void(std::size_t phone)> ready;
  // A phone received the state of publish `n` at `at`.
  std::function<void(std::size_t phone, std::int64_t n, std::chrono::steady_clock::time_point at)> state;
  // A phone's socket failed or closed; `what` says how.
  std::function<void(std::size_t phone, const std::string& what)> lost;
};

class PhoneSwarm {
 public:
  PhoneSwarm(boost::asio::io_context& io, SwarmOptions options, SwarmEvents events);
  ~PhoneSwarm();  // the phones' sockets go with the io_context
  PhoneSwarm(const PhoneSwarm&) = delete;
  PhoneSwarm& operator=(const PhoneSwarm&) = delete;

  // Starts connecting the phones; they run on the io_context's threads.
  void start();
  // Closes every phone's socket (before the io_context stops).
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The publish number in a state message's text, or -1 when it is not a state message.
std::int64_t publish_number(const std::string& message);

}  // namespace cantorio::bench
