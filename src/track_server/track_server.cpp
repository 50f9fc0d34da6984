/*
 * Starts a loopback HTTP server when the first track address is asked for, and builds each address
 * from a base kept since that start. Requests are answered through handlers that point into the
 * Impl, so it must outlive the server. One mutex covers both the start and the use of the base.
 */
#include "track_server/track_server.h"

#include <exception>
#include <mutex>
#include <optional>

#include "http_server/request_target.h"
#include "track_server/access_token.h"
#include "track_server/track_response.h"

namespace cantorio::track_server {

// Members are destroyed in reverse order, so the service its handlers point to goes after the
// server.
struct TrackServer::Impl {
  TrackService service;
  http_server::Limits limits;
  std::mutex mutex;  // guards the fields below
  std::optional<http_server::Server> server;
  std::string base;  // "http://127.0.0.1:<port>/<token>/"
};

TrackServer::TrackServer(audio_pack::AppContext app, std::string page_origin, http_server::Limits limits)
    : impl_(std::make_unique<Impl>()) {
  app.blocking = nullptr;
  impl_->service.app = std::move(app);
  impl_->service.page_origin = std::move(page_origin);
  impl_->limits = limits;
}

TrackServer::~TrackServer() {
  std::lock_guard lock(impl_->mutex);
  impl_->server.reset();
}

Outcome<std::string> TrackServer::track_url(std::string_view kind, std::string_view file_name) {
  // Held during the start as well, so two first callers cannot start two servers.
  std::lock_guard lock(impl_->mutex);
  if (!impl_->server) {
    try {
      // A token drawn before a failed start is kept and used by the next try.
      if (impl_->service.token.empty()) impl_->service.token = new_access_token();
      // The service is read-only from here on, and outlives the server.
      http_server::Routes routes;
      routes.get = [service = &impl_->service](const http_server::Request& request) {
        return answer_track_request(*service, request);
      };
      // The page's own requests carry the token: their connections give way last.
      routes.trusted = [service = &impl_->service](const http_server::Request& request) {
        // The empty check must precede the access to the first segment.
        return !request.path.empty() && same_token(service->token, request.path[0]);
      };
      // If this throws, the optional stays empty and the next call tries again.
      impl_->server.emplace(std::move(routes), impl_->limits);
      impl_->base = "http://" + impl_->server->authority() + "/" + impl_->service.token + "/";
    } catch (const std::exception& e) {
      return Failure{std::string("No se pudo iniciar el servidor de pistas: ") + e.what()};
    }
  }
  return impl_->base + std::string(kind) + "/" + http_server::escape_segment(file_name);
}

}  // namespace cantorio::track_server
