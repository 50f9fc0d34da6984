#pragma once
// A small pool of threads started on demand, up to a fixed number. Used for the command
// workers and, separately, for blocking file work, so a long installation never starves
// the commands and a command never waits on itself.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cantorio {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads);
  // Runs every task already posted, then joins the threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `task`; a new thread starts when none is idle and the limit allows.
  // Tasks must not throw (an escaping exception is swallowed). When no thread can be
  // started and none runs yet, the task is dropped and std::system_error is thrown.
  void post(std::function<void()> task);

 private:
  void run();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace cantorio
