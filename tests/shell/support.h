#pragma once
// Helpers of the shell tests: packs built in memory and a main-thread queue (the
// temporary folder is temp_dir.h, shared with the native tests).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace cantorio::test {

// An asset pack in the program's format, Brotli-compressed like the packer's.
std::vector<std::uint8_t> make_pack(const std::map<std::string, std::string>& files);

std::vector<std::uint8_t> read_file(const std::filesystem::path& p);

// Stands in for the main loop: posted functions run when the test drains the queue,
// in the order they were posted.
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
