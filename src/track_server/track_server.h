#pragma once
// The loopback track server: streams the recordings of the offline library to the page's
// media element over HTTP, which the web engine plays reliably where it may not from an
// in-memory object. It runs on the program's loopback server (127.0.0.1 only, a port of
// the system's choosing, its own thread, so neither the window nor the commands wait for
// it) and answers only addresses that carry this run's secret token.

#include <memory>
#include <string>
#include <string_view>

#include "audio_pack/context.h"
#include "base/outcome.h"
#include "http_server/server.h"

namespace cantorio::track_server {

class TrackServer {
 public:
  // Serves the library of `app` (its blocking executor is not used) to pages of
  // `page_origin`, which the responses name as the one origin that may read them, within
  // the server's `limits`.
  TrackServer(audio_pack::AppContext app, std::string page_origin, http_server::Limits limits = {});
  ~TrackServer();  // stops the server
  TrackServer(const TrackServer&) = delete;
  TrackServer& operator=(const TrackServer&) = delete;

  // The address of one track (a kind folder name and a file name in it, escaped so that
  // the server decodes it back to that name). Starts the server on first use; a failed
  // start is tried again on the next call. Any thread.
  Outcome<std::string> track_url(std::string_view kind, std::string_view file_name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cantorio::track_server
