#pragma once
// What the loopback server hands a handler and takes back: a request that passed the
// server's checks (method, no body or one its route admitted, Host, a well-formed path),
// and the response to it, with a small body in memory or a part of an open file streamed
// in chunks.

#include <boost/beast/core/file.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cantorio::http_server {

// The platform's open-file type (a descriptor here, a handle on Windows).
using File = boost::beast::file;

struct Request {
  bool head = false;  // HEAD; otherwise GET, or POST for a route that takes bodies
  // The path's segments between its slashes, each decoded from its escapes exactly
  // once ("/a/b%20c" is {"a", "b c"}); the query is not part of them.
  std::vector<std::string> path;
  // The header fields as received, for header().
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  // A POST's body, read only after its route admitted the header, within its bound.
  std::string body;
  // The client's IP address as text ("192.168.1.30").
  std::string remote_address;

  // The value of the first field of this name (any letter case), or nothing.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Bytes first .. first + length - 1 of an open file.
struct FilePart {
  File file;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is the server's
  std::string body;                                          // sent when there is no file
  std::optional<FilePart> file;                              // streamed instead of `body`
  bool close = false;                                        // end the connection after this response

  // A response of no body with Cache-Control: no-store, as every refusal is.
  static Response empty(unsigned status);
};

}  // namespace cantorio::http_server
