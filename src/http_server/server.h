#pragma once
// The program's HTTP server on the loopback: it listens on 127.0.0.1 on a port of the
// system's choosing, runs its own I/O thread, and hands each request that passes its
// checks to one handler. The checks and bounds protect the program from any other local
// process or page: a request is refused from its header alone when it carries a body or
// a method other than GET and HEAD, names another host (a page of another site whose
// name resolves to 127.0.0.1), or has a malformed path; a connection is closed when the
// client closes it, when it idles, and at once when the cap is reached.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http_server/message.h"

namespace cantorio::http_server {

struct Limits {
  // How long a connection may wait for its next request, or for the rest of a header.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  // How long a response may wait for the client to take more of it: a paused player
  // stops reading, so this is generous.
  std::chrono::milliseconds stall_timeout{std::chrono::minutes(2)};
  // Connections open at once; one more is closed as soon as it is accepted.
  std::size_t max_connections = 32;
  // Bytes of a request's start line and header fields.
  std::uint32_t max_header_bytes = 16 * 1024;
};

// Answers one checked request; runs on the server's thread, so it must not wait long.
using Handler = std::function<Response(const Request&)>;

class Server {
 public:
  // Listens and starts serving; throws std::runtime_error when it cannot listen.
  explicit Server(Handler handler, Limits limits = {});
  ~Server();  // closes every connection and stops the thread
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "127.0.0.1:<port>": the one Host a request may name, and the start of every address.
  const std::string& authority() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cantorio::http_server
