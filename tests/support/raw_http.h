#pragma once
// An HTTP/1.1 client on a plain socket, for what a library client hides: requests written
// byte for byte, a connection kept open or dropped at will, and whether the server closed
// it. Every wait is bounded.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

struct RawReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string header(const std::string& name) const;  // "<absent>" when absent
};

class RawConnection {
 public:
  // To 127.0.0.1, from 127.0.0.1 or from another loopback address (another host, as the
  // server sees it).
  explicit RawConnection(int port, const char* from = nullptr);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ != kNoSocket; }
  // Writes all of `bytes`; false once the server has gone.
  bool send(std::string_view bytes);
  // The next response, its body read by Content-Length (none after a HEAD); nothing when
  // the connection ends first or nothing comes within `wait`.
  std::optional<RawReply> read_reply(bool head = false, std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Whether the server ends the connection (end of stream or reset) within `wait`, with
  // no further bytes.
  bool closed_by_server(std::chrono::milliseconds wait = std::chrono::seconds(10));
  void close();

 private:
  // Appends what arrives within `wait` to pending_; 0 at the end of the stream or a
  // reset, -1 when nothing came in time.
  int receive(std::chrono::milliseconds wait);

#ifdef _WIN32
  using Socket = std::uintptr_t;  // a SOCKET
  static constexpr Socket kNoSocket = ~Socket(0);
#else
  using Socket = int;
  static constexpr Socket kNoSocket = -1;
#endif
  Socket fd_ = kNoSocket;
  std::string pending_;
};

// "GET <target> HTTP/1.1" with Host 127.0.0.1:<port> and the given extra header lines
// (each ending in CRLF).
std::string raw_get(int port, std::string_view target, std::string_view extra = {}, std::string_view method = "GET");

// The port of an address "http://127.0.0.1:<port>/...", or of "127.0.0.1:<port>".
int port_of(std::string_view address);

// Descriptors (on Windows, handles) this process has open.
int open_descriptors();

// Kilobytes of memory this process holds: resident memory, or under AddressSanitizer
// (which keeps freed memory in quarantine) the heap in use; 0 on Windows.
long memory_in_use_kb();

}  // namespace testing_support
