// The copy of the app window's page storage: read leniently, written privately in one step.
#include "shell/app_window/page_storage.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "base/bounded_json.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/small_files.h"
#include "shell/bridge.h"

namespace cantorio::shell::app_window {
namespace {

using ojson = nlohmann::ordered_json;
constexpr std::size_t kRevisionBytes = 8;

// The whole file when it is a regular file of at most `limit` bytes; whatever else stands
// in the way, there is no copy.
Outcome<std::string, int> read_regular_file(const std::filesystem::path& file, std::size_t limit) {
  return platform::read_small_regular_file(file.parent_path(), platform::file_name_utf8(file), limit);
}

// Whether `keys` is what a page's storage can hold: names and values all texts.
bool are_storage_keys(const ojson& keys) {
  if (!keys.is_object()) return false;
  for (const auto& [name, value] : keys.items()) {
    if (!value.is_string()) return false;
  }
  return true;
}

std::optional<std::string> new_revision() {
  std::string bytes(kRevisionBytes, '\0');
  if (!platform::random_bytes(bytes.data(), bytes.size())) return std::nullopt;
  return to_hex(bytes);
}

bool is_revision(const ojson& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 2 * kRevisionBytes && from_hex(text).has_value();
}

}  // namespace

PageStorageCopy::PageStorageCopy(std::filesystem::path file) : file_(std::move(file)) {
  const auto text = read_regular_file(file_, kMaxPageStorageBytes);
  if (!text) return;
  ojson root = parse_bounded_json<ojson>(*text);
  if (!root.is_object()) return;
  const auto revision = root.find("revision");
  const auto keys = root.find("keys");
  if (revision == root.end() || !is_revision(*revision) || keys == root.end() || !are_storage_keys(*keys)) return;
  revision_ = revision->get<std::string>();
  keys_ = std::move(*keys);
}

std::string PageStorageCopy::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

ojson PageStorageCopy::read() const {
  std::lock_guard lock(mutex_);
  if (revision_.empty()) return nullptr;
  ojson copy = ojson::object();
  copy["revision"] = revision_;
  copy["keys"] = keys_;
  return copy;
}

Outcome<std::string> PageStorageCopy::save(const ojson& keys) {
  if (!are_storage_keys(keys)) return Failure{"the page's storage is an object of texts"};
  const auto revision = new_revision();
  if (!revision) return Failure{"no random bytes for the copy's revision"};
  ojson root = ojson::object();
  root["revision"] = *revision;
  root["keys"] = keys;
  const std::string text = dump_json(root);
  if (text.size() > kMaxPageStorageBytes) {
    return Failure{"the page's storage is larger than the copy keeps (" + std::to_string(text.size()) + " bytes)"};
  }
  std::lock_guard saving(save_mutex_);
  std::error_code ignored;  // a folder that cannot be made shows as the file's failure
  std::filesystem::create_directories(file_.parent_path(), ignored);
  if (const int error = platform::write_private_file(file_, text); error != 0) {
    return Failure{"the copy of the page's storage could not be written: " + platform::error_text(error)};
  }
  std::lock_guard lock(mutex_);
  revision_ = *revision;
  keys_ = std::move(root["keys"]);
  return *revision;
}

}  // namespace cantorio::shell::app_window
