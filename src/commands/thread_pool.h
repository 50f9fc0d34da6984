#pragma once
// A small pool of threads started on demand, up to a fixed number. Used for the command
// workers and, separately, for blocking file work, so a long installation never starves
// the commands and a command never waits on itself. Its queue is bounded, so a caller that
// posts faster than the threads run is refused instead of growing the program's memory.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cantorio {

// Thrown by post() when the queue already holds its bound of waiting tasks.
class PoolFull : public std::runtime_error {
 public:
  PoolFull() : std::runtime_error("hay demasiadas tareas en espera") {}
};

class ThreadPool {
 public:
  // Tasks waiting for a thread beyond which post() refuses more.
  static constexpr std::size_t kDefaultMaxQueued = 256;

  explicit ThreadPool(std::size_t max_threads, std::size_t max_queued = kDefaultMaxQueued);
  // Runs every task already posted, then joins the threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `task`; a new thread starts when none is idle and the limit allows.
  // Tasks must not throw (an escaping exception is swallowed). When no thread can be
  // started and none runs yet, the task is dropped and std::system_error is thrown; when
  // the queue is full, it is dropped and PoolFull is thrown.
  void post(std::function<void()> task);

 private:
  void run();

  const std::size_t max_threads_;
  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace cantorio
