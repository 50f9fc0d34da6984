#pragma once
// The program's copy of the app window's page storage. The window's origin is its
// server's loopback address, port and all, and a page on another port starts with empty
// storage: the page keeps a copy of its local-storage keys here and a page that finds its
// storage behind the copy takes them back. One file in the program's local data folder,
// replaced in one step, private to the user and bounded in size; anything odd in its
// place (a folder, a pipe, a link, text that is no copy) reads as no copy.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/outcome.h"

namespace cantorio::shell::app_window {

// The largest copy kept, as its file holds it: well within a bridge call's bound, and
// far above what the page stores (services, preferences, recent hymns).
inline constexpr std::size_t kMaxPageStorageBytes = std::size_t{768} * 1024;

class PageStorageCopy {
 public:
  // Reads the copy once, without waiting on what is not a regular file.
  explicit PageStorageCopy(std::filesystem::path file);

  // The copy's revision (random, new with every save; empty when there is no copy).
  std::string revision() const;
  // {"revision": <text>, "keys": {<name>: <text>, ...}}, or null when there is no copy.
  nlohmann::ordered_json read() const;
  // Replaces the copy with `keys`, an object whose every value is a text: the copy's new
  // revision, or the text of why it was not kept. On failure the copy held before stays,
  // in memory and on disk. Any thread; saves are serialised.
  Outcome<std::string> save(const nlohmann::ordered_json& keys);

 private:
  std::filesystem::path file_;
  std::mutex save_mutex_;  // one save at a time, the file's write included
  mutable std::mutex mutex_;
  std::string revision_;
  nlohmann::ordered_json keys_;
};

}  // namespace cantorio::shell::app_window
