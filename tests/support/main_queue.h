#pragma once
// Stands in for the program's main loop in the shell's tests: posted functions run when
// the test drains the queue, in the order they were posted.

#include <functional>
#include <mutex>
#include <vector>

namespace cantorio::test {

class MainQueue {
 public:
  void post(std::function<void()> fn);
  // Runs everything posted so far and anything it posts in turn; returns how many ran.
  int drain();
  // Waits (up to `seconds`) until something was posted, then drains.
  int wait_and_drain(double seconds = 10);

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> items_;
};

}  // namespace cantorio::test
