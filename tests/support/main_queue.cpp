/*
 * Other threads append functions under the mutex, and whichever thread drains the queue runs them.
 */
#include "main_queue.h"

#include <chrono>
#include <thread>

namespace cantorio::test {

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(fn));
}

int MainQueue::drain() {
  int ran = 0;
  for (;;) {
    // Swapping the batch out frees the lock before anything runs, so a function may post again
    // without deadlock.
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(items_);
    }
    if (batch.empty()) return ran;
    for (auto& fn : batch) {
      fn();
      ++ran;
    }
  }
}

int MainQueue::wait_and_drain(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (!items_.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Also reached at the deadline, where an empty queue gives 0.
  return drain();
}

}  // namespace cantorio::test
