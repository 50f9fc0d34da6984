#include "commands/command_table.h"

#include <array>
#include <exception>
#include <string>
#include <utility>

#include "audio_pack/audio_pack.h"
#include "commands/command_args.h"
#include "commands/thread_pool.h"

namespace cantorio {

namespace {

namespace ap = audio_pack;
using ojson = nlohmann::ordered_json;

// When the system cannot start a thread for a command (too many threads, no memory).
constexpr std::string_view kTaskNotStarted = "No se pudo iniciar la tarea del comando: ";

// Command workers: a few, so a download in progress leaves room for track reads.
constexpr std::size_t kWorkerThreads = 4;
// Blocking file work: an installation holds one thread for its whole run.
constexpr std::size_t kBlockingThreads = 16;

CommandOutcome status_outcome(const Outcome<ap::AudioStatus>& r) {
  if (!r) return Failure{r.error()};
  return CommandValue(r.value().to_json());
}

// The arguments of the two commands that name one track.
struct TrackRequest {
  std::string hymn_type;
  std::string filename;
};

Outcome<TrackRequest> track_request(const ojson& args, std::string_view command) {
  auto hymn_type = string_arg(args, command, "hymnType");
  if (!hymn_type) return Failure{hymn_type.error()};
  auto filename = string_arg(args, command, "filename");
  if (!filename) return Failure{filename.error()};
  return TrackRequest{std::move(*hymn_type), std::move(*filename)};
}

// What the commands share: the library's context and the threads they run on.
struct Commands {
  // Members are destroyed in reverse order: the workers finish first (they wait on
  // blocking tasks), then the blocking pool, and only then the context both of them use.
  ap::AppContext app;
  TrackAddress track_address;
  ThreadPool blocking{kBlockingThreads};
  ThreadPool workers{kWorkerThreads};

  void spawn(CommandCallback done, std::function<CommandOutcome()> body) {
    // Shared, so that a task the pool cannot start still gets its answer here.
    auto answer = std::make_shared<CommandCallback>(std::move(done));
    try {
      workers.post([answer, body = std::move(body)] {
        CommandOutcome out = Failure{"unknown failure"};
        try {
          out = body();
        } catch (const std::exception& e) {
          out = Failure{std::string(e.what())};
        } catch (...) {
          out = Failure{"unknown failure"};
        }
        (*answer)(std::move(out));
      });
    } catch (const std::exception& e) {
      (*answer)(Failure{std::string(kTaskNotStarted) + e.what()});
    }
  }
};

// One command: its name (for the rejection texts), its arguments, and where its answer goes.
using Handler = void (*)(Commands& c, std::string_view name, const ojson& args, CommandCallback&& done);

// Answered at once, on the calling thread: it only reads folders' listings.
void get_audio_status(Commands& c, std::string_view, const ojson&, CommandCallback&& done) {
  done(status_outcome(ap::compute_audio_status(c.app)));
}

void read_hymn_audio(Commands& c, std::string_view name, const ojson& args, CommandCallback&& done) {
  auto request = track_request(args, name);
  if (!request) return done(Failure{request.error()});
  c.spawn(std::move(done), [&c, r = std::move(*request)]() -> CommandOutcome {
    auto bytes = ap::read_hymn_audio(c.app, r.hymn_type, r.filename);
    if (!bytes) return Failure{bytes.error()};
    return CommandValue(std::move(bytes.value()));
  });
}

// The same request as read_hymn_audio, answered with where to stream the track from: the
// same rules find it, and the same messages say why there is none.
void hymn_audio_url(Commands& c, std::string_view name, const ojson& args, CommandCallback&& done) {
  auto request = track_request(args, name);
  if (!request) return done(Failure{request.error()});
  c.spawn(std::move(done), [&c, r = std::move(*request)]() -> CommandOutcome {
    auto track = ap::open_hymn_track(c.app, r.hymn_type, r.filename);
    if (!track) return Failure{track.error()};
    if (!c.track_address) return Failure{"Servidor de pistas no disponible"};
    auto url = c.track_address(track.value().kind, track.value().file_name);
    if (!url) return Failure{url.error()};
    return CommandValue(ojson(url.value()));
  });
}

void import_audio_zip(Commands& c, std::string_view name, const ojson& args, CommandCallback&& done) {
  auto zip_path = string_arg(args, name, "zipPath");
  if (!zip_path) return done(Failure{zip_path.error()});
  c.spawn(std::move(done),
          [&c, path = std::move(*zip_path)] { return status_outcome(ap::import_audio_zip(c.app, path)); });
}

void download_audio_pack(Commands& c, std::string_view name, const ojson& args, CommandCallback&& done) {
  auto url = string_arg(args, name, "url");
  if (!url) return done(Failure{url.error()});
  c.spawn(std::move(done), [&c, u = std::move(*url)] { return status_outcome(ap::download_audio_pack(c.app, u)); });
}

constexpr std::array<std::pair<std::string_view, Handler>, 5> kCommands{{
    {"get_audio_status", get_audio_status},
    {"read_hymn_audio", read_hymn_audio},
    {"hymn_audio_url", hymn_audio_url},
    {"import_audio_zip", import_audio_zip},
    {"download_audio_pack", download_audio_pack},
}};

Handler handler_of(std::string_view name) {
  for (const auto& [command, handler] : kCommands) {
    if (command == name) return handler;
  }
  return nullptr;
}

}  // namespace

struct CommandTable::Impl : Commands {};

CommandTable::CommandTable(std::shared_ptr<const Paths> paths, std::shared_ptr<EventSink> events,
                           TrackAddress track_address)
    : impl_(std::make_unique<Impl>()) {
  impl_->app.paths = std::move(paths);
  impl_->app.events = std::move(events);
  impl_->track_address = std::move(track_address);
  impl_->app.blocking = [impl = impl_.get()](std::function<void()> task) { impl->blocking.post(std::move(task)); };
}

CommandTable::~CommandTable() = default;

void CommandTable::sweep_leftovers_in_background() {
  try {
    impl_->blocking.post([impl = impl_.get()] { ap::sweep_leftovers_at_start(impl->app); });
  } catch (const std::exception&) {
    // No thread for it now: the next download or import sweeps instead.
  }
}

bool CommandTable::has(std::string_view name) { return handler_of(name) != nullptr; }

void CommandTable::invoke(std::string_view name, const ojson& args, CommandCallback done) {
  // Absent or null arguments count as an empty object; keys a command does not know are ignored.
  const Handler handler = handler_of(name);
  if (!handler) return done(Failure{"Command " + std::string(name) + " not found"});
  handler(*impl_, name, args, std::move(done));
}

}  // namespace cantorio
