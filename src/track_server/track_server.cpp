#include "track_server/track_server.h"

#include <libsoup/soup.h>

#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "track_server/access_token.h"
#include "track_server/track_response.h"

namespace cantorio::track_server {

struct TrackServer::Impl {
  TrackService service;
  std::mutex mutex;  // guards the fields below
  std::optional<std::thread> thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::string base;  // "http://127.0.0.1:<port>/<token>/"

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    answer_track_request(static_cast<Impl*>(self)->service, msg, path);
  }

  // Runs on the server's thread: listen, report the port (or the failure), serve until quit.
  void serve(std::promise<int> started) {
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &Impl::on_request, this, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GError* error = nullptr;
    const bool listening = soup_server_listen(server, address, SoupServerListenOptions(0), &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (listening) {
      int port = 0;
      GSList* uris = soup_server_get_uris(server);
      if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      started.set_value(port);
      g_main_loop_run(loop);
      soup_server_disconnect(server);
    } else {
      started.set_exception(std::make_exception_ptr(std::runtime_error(error ? error->message : "listen failed")));
      g_clear_error(&error);
    }
    g_object_unref(server);
    // Connections closed by the disconnect finish their sources here.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  // Quits the loop from inside it, so a quit sent before the loop runs is not lost.
  void stop() {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
    thread->join();
    thread.reset();
  }

  void release_loop() {
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
    loop = nullptr;
    context = nullptr;
  }
};

TrackServer::TrackServer(audio_pack::AppContext app, std::string page_origin) : impl_(std::make_unique<Impl>()) {
  app.blocking = nullptr;
  impl_->service.app = std::move(app);
  impl_->service.page_origin = std::move(page_origin);
}

TrackServer::~TrackServer() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->thread) impl_->stop();
  impl_->release_loop();
}

audio_pack::Result<std::string> TrackServer::track_url(std::string_view kind, std::string_view file_name) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->thread) {
    try {
      if (impl_->service.token.empty()) impl_->service.token = new_access_token();
      impl_->context = g_main_context_new();
      impl_->loop = g_main_loop_new(impl_->context, FALSE);
      std::promise<int> started;
      auto port = started.get_future();
      impl_->thread.emplace([impl = impl_.get(), p = std::move(started)]() mutable { impl->serve(std::move(p)); });
      try {
        impl_->base = "http://127.0.0.1:" + std::to_string(port.get()) + "/" + impl_->service.token + "/";
      } catch (...) {
        impl_->thread->join();
        impl_->thread.reset();
        impl_->release_loop();
        throw;
      }
    } catch (const std::exception& e) {
      return audio_pack::Error{std::string("No se pudo iniciar el servidor de pistas: ") + e.what()};
    }
  }
  return impl_->base + std::string(kind) + "/" + escape_segment(file_name);
}

}  // namespace cantorio::track_server
