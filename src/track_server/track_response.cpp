/*
 * Answers a track request in stages: check the address, open the track, work out the range, then
 * build the headers and hand over the open file. No audio is read here; the response carries the
 * file with a start and a length. A wrong token, an unknown kind and a track that cannot be opened
 * all give the same bare 404.
 */
#include "track_server/track_response.h"

#include <utility>

#include "audio_pack/read_track.h"
#include "audio_pack/track_kind.h"
#include "track_server/access_token.h"
#include "track_server/byte_range.h"

namespace cantorio::track_server {
namespace {

namespace ap = audio_pack;
namespace hs = http_server;

bool is_kind(std::string_view s) {
  for (const auto& kind : ap::kTrackKinds) {
    if (s == kind.folder) return true;
  }
  return false;
}

}  // namespace

hs::Response answer_track_request(const TrackService& service, const hs::Request& request) {
  // Anything but an address of this run is unknown here.
  const auto& path = request.path;
  // The count is tested first because the later tests index into the path. All of them must pass
  // before the library is asked for a file.
  if (path.size() != 3 || !same_token(service.token, path[0]) || !is_kind(path[1]) || path[2].empty()) {
    return hs::Response::empty(404);
  }
  auto track = ap::open_hymn_track(service.app, path[1], path[2]);
  if (!track) return hs::Response::empty(404);
  const std::uint64_t size = track.value().size;
  const ByteRange range = byte_range(request.header("Range"), size);

  hs::Response r = hs::Response::empty(200);
  r.headers.emplace_back("Access-Control-Allow-Origin", service.page_origin);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  if (range.kind == ByteRange::Kind::kUnsatisfiable) {
    r.status = 416;
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  const bool part = range.kind == ByteRange::Kind::kPart;
  const std::uint64_t first = part ? range.first : 0;
  // Both ends are included, hence the + 1: bytes 800 to 999 are 200 bytes.
  const std::uint64_t length = part ? range.last - range.first + 1 : size;
  r.headers.emplace_back("Content-Type", "audio/mpeg");
  if (part) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                                "/" + std::to_string(size));
  }
  hs::FilePart body;
  // release() makes the track give up the handle, so its destructor does not close the file that
  // the response still has to stream.
  body.file.native_handle(track.value().file.release());
  body.first = first;
  body.length = length;
  r.file = std::move(body);
  return r;
}

}  // namespace cantorio::track_server
