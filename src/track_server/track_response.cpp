#include "track_server/track_response.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "audio_pack/read_track.h"
#include "audio_pack/track_kind.h"
#include "track_server/access_token.h"
#include "track_server/byte_range.h"

namespace cantorio::track_server {
namespace {

namespace ap = audio_pack;

// Bytes read from the file per written chunk: the response never holds more.
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

// The part of an open track still to be sent; owned by its message.
struct Stream {
  ap::TrackFd fd;
  std::uint64_t offset = 0;
  std::uint64_t remaining = 0;
};

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.empty() || path.front() != '/') return parts;
  path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool is_kind(std::string_view s) {
  for (const auto& kind : ap::kTrackKinds) {
    if (s == kind.folder) return true;
  }
  return false;
}

void answer_status(SoupServerMessage* msg, guint status) {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_set_content_length(headers, 0);
}

// The next chunk of the file, appended to the response; a file that ends early (cut
// short since it was opened) ends the connection, as its length was already promised.
void append_next_chunk(SoupServerMessage* msg, Stream* s) {
  if (s->remaining == 0) return;
  const std::size_t want = s->remaining < kChunkBytes ? static_cast<std::size_t>(s->remaining) : kChunkBytes;
  auto* buf = static_cast<guchar*>(g_malloc(want));
  ssize_t n;
  do {
    n = ::pread(s->fd.get(), buf, want, static_cast<off_t>(s->offset));
  } while (n < 0 && errno == EINTR);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (n <= 0) {
    g_free(buf);
    s->remaining = 0;
    if (GSocket* socket = soup_server_message_get_socket(msg)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    soup_message_body_complete(body);
    return;
  }
  s->offset += static_cast<std::uint64_t>(n);
  s->remaining -= static_cast<std::uint64_t>(n);
  soup_message_body_append_take(body, buf, static_cast<gsize>(n));
}

void on_wrote_chunk(SoupServerMessage* msg, gpointer stream) { append_next_chunk(msg, static_cast<Stream*>(stream)); }

}  // namespace

std::string escape_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void answer_track_request(const TrackService& service, SoupServerMessage* msg, const char* path) {
  // Anything but an address of this run is unknown here, whatever the method.
  const auto parts = split_path(path ? path : "");
  if (parts.size() != 3 || !same_token(service.token, parts[0]) || !is_kind(parts[1])) {
    return answer_status(msg, SOUP_STATUS_NOT_FOUND);
  }
  const char* method = soup_server_message_get_method(msg);
  const bool head = method == SOUP_METHOD_HEAD;
  if (method != SOUP_METHOD_GET && !head) {
    answer_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", "GET, HEAD");
    return;
  }
  const std::string escaped(parts[2]);
  // NUL and "/" may not hide behind escapes: a name is one component.
  std::unique_ptr<char, decltype(&g_free)> name(g_uri_unescape_string(escaped.c_str(), "/"), &g_free);
  if (!name || !*name) return answer_status(msg, SOUP_STATUS_NOT_FOUND);

  auto track = ap::open_hymn_track(service.app, parts[1], name.get());
  if (!track) return answer_status(msg, SOUP_STATUS_NOT_FOUND);
  const std::uint64_t size = track.value().size;

  SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(msg);
  const char* range_header = soup_message_headers_get_one(request_headers, "Range");
  const ByteRange range = byte_range(range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);

  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", service.page_origin.c_str());
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  if (range.kind == ByteRange::Kind::kUnsatisfiable) {
    answer_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
    const std::string unsatisfied = "bytes */" + std::to_string(size);
    soup_message_headers_replace(headers, "Content-Range", unsatisfied.c_str());
    return;
  }
  const bool part = range.kind == ByteRange::Kind::kPart;
  const std::uint64_t first = part ? range.first : 0;
  const std::uint64_t length = part ? range.last - range.first + 1 : size;
  soup_server_message_set_status(msg, part ? SOUP_STATUS_PARTIAL_CONTENT : SOUP_STATUS_OK, nullptr);
  soup_message_headers_replace(headers, "Content-Type", "audio/mpeg");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
  if (part) {
    soup_message_headers_set_content_range(headers, static_cast<goffset>(range.first), static_cast<goffset>(range.last),
                                           static_cast<goffset>(size));
  }
  if (head || length == 0) return;

  // Written chunks are dropped, and the next one is read only when the last one is out.
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_set_accumulate(body, FALSE);
  auto* stream = new Stream{std::move(track.value().fd), first, length};
  g_object_set_data_full(G_OBJECT(msg), "cantorio-track-stream", stream,
                         [](gpointer p) { delete static_cast<Stream*>(p); });
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
  append_next_chunk(msg, stream);
}

}  // namespace cantorio::track_server
