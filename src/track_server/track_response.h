#pragma once
// How the track server answers one request: the address checked against the run's token,
// the track found by the library's own rules (open_hymn_track), and its bytes, or the
// part asked for, streamed from the file in chunks.

#include <libsoup/soup.h>

#include <string>

#include "audio_pack/context.h"

namespace cantorio::track_server {

// What every request is answered from; read-only while the server runs.
struct TrackService {
  audio_pack::AppContext app;
  std::string token;
  std::string page_origin;  // the one origin allowed to read the tracks (CORS)
};

// Answers `msg` for the request path `path` ("/<token>/<kind>/<escaped file name>").
// Runs on the server's thread.
void answer_track_request(const TrackService& service, SoupServerMessage* msg, const char* path);

// The path segment of a file name: every byte but the unreserved characters escaped.
std::string escape_segment(std::string_view text);

}  // namespace cantorio::track_server
