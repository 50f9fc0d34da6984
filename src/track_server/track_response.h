#pragma once
// How the track server answers one request: the address checked against the run's token,
// the track found by the library's own rules (open_hymn_track), and its bytes, or the
// part asked for, handed to the server to stream from the open file.

#include <string>

#include "audio_pack/context.h"
#include "http_server/message.h"

namespace cantorio::track_server {

// What every request is answered from; read-only while the server runs.
struct TrackService {
  audio_pack::AppContext app;
  std::string token;
  std::string page_origin;  // the one origin allowed to read the tracks (CORS)
};

// Answers a GET or HEAD whose path is {token, kind folder, file name}, the name already
// decoded by the server. Runs on the server's thread.
http_server::Response answer_track_request(const TrackService& service, const http_server::Request& request);

}  // namespace cantorio::track_server
