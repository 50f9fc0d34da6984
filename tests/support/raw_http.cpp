/*
 * Speaks HTTP/1.1 over a loopback socket and sends requests exactly as the test wrote them.
 * Arriving bytes collect in pending_, from which read_reply cuts one response at a time, so bytes
 * past its end stay for the next call. Only receive reads the socket, and its three results steer
 * both read_reply and closed_by_server. The free functions build a request, find a port in an
 * address, and measure memory and descriptors so that a test can compare before and after.
 */
#include "raw_http.h"

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the heap in use (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testing_support {

#ifdef _WIN32
namespace {
// Winsock wants starting once per process; the library's server may not have yet.
const bool kWinsockStarted = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
// Winsock has no such flag; zero lets the shared send call compile and changes nothing.
constexpr int MSG_NOSIGNAL = 0;
int poll(pollfd* p, unsigned long n, int wait) { return ::WSAPoll(p, n, wait); }
int close_socket(std::uintptr_t s) { return ::closesocket(s); }
}  // namespace
#else
namespace {
int close_socket(int s) { return ::close(s); }
}  // namespace
#endif

// The lookup is exact and names are stored in lower case, so "Content-Type" gives "<absent>" where
// "content-type" finds the value.
std::string RawReply::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? "<absent>" : it->second;
}

// Nothing is thrown on failure: each failed step leaves fd_ at kNoSocket, which connected()
// reports.
RawConnection::RawConnection(int port, const char* from) {
#ifdef _WIN32
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
#else
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
  if (fd_ == kNoSocket) return;
  if (from != nullptr) {
    // The port stays zero, so the system picks a free one and only the source address is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      close();
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
}

RawConnection::~RawConnection() { close(); }

// Resetting fd_ makes a second call do nothing, so the destructor can follow an explicit close().
void RawConnection::close() {
  if (fd_ != kNoSocket) close_socket(fd_);
  fd_ = kNoSocket;
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (fd_ == kNoSocket) return false;
    // The socket may take only part of the bytes, so the loop drops what was taken and sends the
    // rest. MSG_NOSIGNAL turns a vanished peer into an error return; without it, SIGPIPE could end
    // the test process.
    const auto n = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int RawConnection::receive(std::chrono::milliseconds wait) {
  if (fd_ == kNoSocket) return 0;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  // Zero is a timeout, and a poll error is reported the same way. Past this point recv has data,
  // an end of stream or an error to report.
  if (ready <= 0) return -1;
  char buf[65536];
  long n;
  do {
    n = ::recv(fd_, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  pending_.append(buf, static_cast<std::size_t>(n));
  return 1;
}

std::optional<RawReply> RawConnection::read_reply(bool head, std::chrono::milliseconds wait) {
  // One deadline covers head and body together: if the head takes 3 of 10 seconds, 7 are left for
  // the body.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (left().count() <= 0 || receive(left()) <= 0) return std::nullopt;
  }
  RawReply reply;
  const std::string head_text = pending_.substr(0, end);
  // The 4 is the blank line's CRLF CRLF; with it gone, pending_ starts at the first body byte.
  pending_.erase(0, end + 4);
  std::size_t line_end = head_text.find("\r\n");
  const std::string status_line = head_text.substr(0, line_end);
  // "HTTP/1.1 200" is 12 characters long, with the status digits at positions 9 to 11.
  if (status_line.size() < 12 || status_line.compare(0, 5, "HTTP/") != 0) return std::nullopt;
  reply.status = std::stoi(status_line.substr(9, 3));
  // The last header line has no CRLF after it, since the cut fell before the blank line; npos
  // therefore marks it as the last, and ends the loop at once when there are no headers.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head_text.find("\r\n", start);
    const std::string line =
        head_text.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers[name] = value;
  }
  // After a HEAD, or without Content-Length, this stays 0: the body is empty and any bytes that
  // follow remain in pending_.
  std::size_t length = 0;
  if (!head && reply.headers.count("content-length")) length = std::stoull(reply.headers["content-length"]);
  while (pending_.size() < length) {
    if (left().count() <= 0 || receive(left()) <= 0) return std::nullopt;
  }
  reply.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return reply;
}

bool RawConnection::closed_by_server(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Bytes left over from earlier reads do not count against the server, only those that arrive
  // during this call. New data does not end the loop; the size is compared once the stream ends.
  const std::size_t before = pending_.size();
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int got = receive(left);
    if (got < 0) return false;
    if (got == 0) return pending_.size() == before;
  }
}

std::string raw_get(int port, std::string_view target, std::string_view extra, std::string_view method) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1:");
  out.append(std::to_string(port)).append("\r\n").append(extra).append("\r\n");
  return out;
}

int port_of(std::string_view address) {
  const auto at = address.find("127.0.0.1:");
  if (at == std::string_view::npos) return 0;
  address.remove_prefix(at + 10);
  int port = 0;
  for (char c : address) {
    if (c < '0' || c > '9') break;
    port = port * 10 + (c - '0');
  }
  return port;
}

long memory_in_use_kb() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#elif defined(_WIN32)
  return 0;
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value after the label is already in kilobytes; stol skips the blanks before it and stops
    // at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
#endif
}

int open_descriptors() {
#ifdef _WIN32
  DWORD handles = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
  return static_cast<int>(handles);
#else
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the listing's own
#endif
}

}  // namespace testing_support
