// The network share's remembered settings, read leniently and written atomically.
#include "shell/network_share/settings.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "platform/files.h"

namespace cantorio::shell::network_share {
namespace {

using ojson = nlohmann::ordered_json;

// `length` counts hex digits, not bytes: 32 for a 16-byte salt, 64 for a SHA-256. The string test
// must come first, since get_ref throws on a value of another type.
bool is_hex(const ojson& value, std::size_t length) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == length && from_hex(text).has_value();
}

}  // namespace

Settings load_settings(const std::filesystem::path& file) {
  Settings settings;
  std::ifstream in(file, std::ios::binary);
  if (!in) return settings;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, broken JSON gives a discarded value. That is no object, so an
  // empty or damaged file ends in the defaults just like a missing one.
  const ojson root = ojson::parse(text.str(), nullptr, false);
  if (!root.is_object()) return settings;
  if (const auto it = root.find("enabled"); it != root.end() && it->is_boolean()) settings.enabled = it->get<bool>();
  if (const auto it = root.find("pin"); it != root.end() && it->is_object()) {
    const auto salt = it->find("salt"), hash = it->find("hash");
    // Salt and hash count only as a pair: if either is absent or malformed, the PIN stays unset as
    // a whole.
    if (salt != it->end() && hash != it->end() && is_hex(*salt, 32) && is_hex(*hash, 64)) {
      settings.pin = PinHash{salt->get<std::string>(), hash->get<std::string>()};
    }
  }
  if (const auto it = root.find("remotes"); it != root.end() && it->is_array()) {
    for (const auto& r : *it) {
      if (!r.is_object()) continue;
      const auto device = r.find("device"), name = r.find("name"), paired = r.find("paired"),
                 token = r.find("token_sha256");
      // These iterators must be tested against end() before the next line dereferences them. One
      // bad remote is skipped and the rest are still read.
      if (device == r.end() || name == r.end() || paired == r.end() || token == r.end()) continue;
      if (!is_hex(*device, 32) || !name->is_string() || !paired->is_number_integer() || !is_hex(*token, 64)) continue;
      settings.remotes.push_back({device->get<std::string>(), name->get<std::string>(), paired->get<std::int64_t>(),
                                  token->get<std::string>()});
    }
  }
  return settings;
}

bool save_settings(const std::filesystem::path& file, const Settings& settings) {
  ojson root = ojson::object();
  root["enabled"] = settings.enabled;
  // An unset PIN is written as null, which load_settings passes over because it is no object.
  root["pin"] = settings.pin ? ojson{{"salt", settings.pin->salt}, {"hash", settings.pin->hash}} : ojson(nullptr);
  ojson remotes = ojson::array();
  for (const auto& r : settings.remotes) {
    remotes.push_back({{"device", r.device}, {"name", r.name}, {"paired", r.paired}, {"token_sha256", r.token_sha256}});
  }
  root["remotes"] = std::move(remotes);
  // The replace handler matters for remote names: invalid UTF-8 in one becomes a replacement
  // character, where the default handler would throw and nothing would be saved.
  const std::string text = root.dump(2, ' ', false, ojson::error_handler_t::replace) + "\n";

  std::error_code ec;
  // The error code is not looked at here; if the folder could not be made, creating the temporary
  // file in it fails and returns false.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  platform::OpenedFile out = platform::create_file(temporary);
  if (!out.valid()) return false;
  // The order counts: the bytes must be written, flushed and the handle closed before the file
  // takes the real name. The chain stops at the first step that fails, and the old settings file
  // is then still untouched.
  const bool written = platform::write_all(out.handle, text.data(), text.size()) == 0 &&
                       platform::flush_to_disk(out.handle) == 0 && out.handle.close() == 0;
  if (!written || platform::replace_file(temporary, file) != 0) {
    platform::remove_file(temporary);
    return false;
  }
  return true;
}

// `salt_bytes` is the raw salt, not its hex form. The digest runs over those raw bytes followed by
// the PIN's digits, so recomputing it from a stored PinHash means decoding `salt` first.
PinHash hash_pin(std::string_view pin, const std::string& salt_bytes) {
  return PinHash{to_hex(salt_bytes), to_hex(sha256(salt_bytes + std::string(pin)))};
}

bool is_valid_pin(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  for (const char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace cantorio::shell::network_share
