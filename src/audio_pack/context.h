#pragma once
// What every operation of the library needs from its host: where the folders are,
// where progress events go, and where blocking file work runs.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "audio_pack/event_sink.h"
#include "platform/paths.h"

namespace cantorio::audio_pack {

// Runs one task on the pool for blocking work. It may drop a task without running it
// (the task's future then reports a broken promise, which callers treat as a failed task).
using BlockingExecutor = std::function<void(std::function<void()>)>;

struct AppContext {
  std::shared_ptr<const Paths> paths;
  std::shared_ptr<EventSink> events;  // may be null: events are then dropped
  BlockingExecutor blocking;          // empty: blocking work runs on the calling thread
};

// Hands `f` to the blocking pool and returns its future. An exception thrown by `f`, or a
// task that never runs, surfaces from future::get().
template <class F>
auto run_blocking(const AppContext& app, F&& f) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto future = task->get_future();
  if (app.blocking) {
    app.blocking([task] { (*task)(); });
  } else {
    (*task)();
  }
  return future;
}

}  // namespace cantorio::audio_pack
