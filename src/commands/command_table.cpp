#include "commands/command_table.h"

#include <exception>
#include <optional>
#include <string>

#include "audio_pack/audio_pack.h"
#include "commands/command_args.h"
#include "commands/thread_pool.h"

namespace cantorio {

namespace {

namespace ap = audio_pack;

constexpr std::string_view kGetAudioStatus = "get_audio_status";
constexpr std::string_view kReadHymnAudio = "read_hymn_audio";
constexpr std::string_view kHymnAudioUrl = "hymn_audio_url";
constexpr std::string_view kImportAudioZip = "import_audio_zip";
constexpr std::string_view kDownloadAudioPack = "download_audio_pack";

// When the system cannot start a thread for a command (too many threads, no memory).
constexpr std::string_view kTaskNotStarted = "No se pudo iniciar la tarea del comando: ";

// Command workers: a few, so a download in progress leaves room for track reads.
constexpr std::size_t kWorkerThreads = 4;
// Blocking file work: an installation holds one thread for its whole run.
constexpr std::size_t kBlockingThreads = 16;

CommandOutcome failure(std::string message) {
  CommandOutcome out;
  out.ok = false;
  out.error = std::move(message);
  return out;
}

CommandOutcome success(CommandValue value) {
  CommandOutcome out;
  out.ok = true;
  out.value = std::move(value);
  return out;
}

CommandOutcome status_outcome(const ap::Result<ap::AudioStatus>& r) {
  if (!r) return failure(r.error());
  return success(r.value().to_json());
}

// The arguments of the two commands that name one track.
struct TrackRequest {
  std::string hymn_type;
  std::string filename;
};

std::optional<TrackRequest> track_request(const nlohmann::json& args, std::string_view command, std::string& error) {
  auto hymn_type = string_arg(args, command, "hymnType", error);
  if (!hymn_type) return std::nullopt;
  auto filename = string_arg(args, command, "filename", error);
  if (!filename) return std::nullopt;
  return TrackRequest{std::move(*hymn_type), std::move(*filename)};
}

}  // namespace

struct CommandTable::Impl {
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
        CommandOutcome out;
        try {
          out = body();
        } catch (const std::exception& e) {
          out = failure(e.what());
        } catch (...) {
          out = failure("unknown failure");
        }
        (*answer)(std::move(out));
      });
    } catch (const std::exception& e) {
      (*answer)(failure(std::string(kTaskNotStarted) + e.what()));
    }
  }
};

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

bool CommandTable::has(std::string_view name) {
  return name == kGetAudioStatus || name == kReadHymnAudio || name == kHymnAudioUrl || name == kImportAudioZip ||
         name == kDownloadAudioPack;
}

void CommandTable::invoke(std::string_view name, const nlohmann::json& args, CommandCallback done) {
  // Absent or null arguments count as an empty object; keys a command does not know are ignored.
  std::string error;
  if (name == kGetAudioStatus) {
    done(status_outcome(ap::compute_audio_status(impl_->app)));
    return;
  }
  if (name == kReadHymnAudio || name == kHymnAudioUrl) {
    auto request = track_request(args, name, error);
    if (!request) return done(failure(error));
    if (name == kReadHymnAudio) {
      impl_->spawn(std::move(done), [impl = impl_.get(), r = std::move(*request)] {
        auto bytes = ap::read_hymn_audio(impl->app, r.hymn_type, r.filename);
        if (!bytes) return failure(bytes.error());
        return success(std::move(bytes.value()));
      });
      return;
    }
    // hymn_audio_url answers the same request with where to stream the track from: the
    // same rules find it, and the same messages say why there is none.
    impl_->spawn(std::move(done), [impl = impl_.get(), r = std::move(*request)] {
      auto track = ap::open_hymn_track(impl->app, r.hymn_type, r.filename);
      if (!track) return failure(track.error());
      if (!impl->track_address) return failure("Servidor de pistas no disponible");
      auto url = impl->track_address(track.value().kind, track.value().file_name);
      if (!url) return failure(url.error());
      return success(nlohmann::ordered_json(url.value()));
    });
    return;
  }
  if (name == kImportAudioZip || name == kDownloadAudioPack) {
    const bool import = name == kImportAudioZip;
    auto source = string_arg(args, name, import ? "zipPath" : "url", error);
    if (!source) return done(failure(error));
    impl_->spawn(std::move(done), [impl = impl_.get(), import, s = std::move(*source)] {
      return status_outcome(import ? ap::import_audio_zip(impl->app, s) : ap::download_audio_pack(impl->app, s));
    });
    return;
  }
  done(failure("Command " + std::string(name) + " not found"));
}

}  // namespace cantorio
