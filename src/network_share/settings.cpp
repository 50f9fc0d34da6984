// The network share's remembered settings, read leniently and without waiting on what is
// not a regular file, written atomically and privately, their keys sealed.
#include "network_share/settings.h"

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/small_files.h"

namespace cantorio::network_share {
namespace {

using ojson = nlohmann::ordered_json;
// Also the length of an HMAC-SHA-256, so pad, stored key and secret are all 32 bytes, or 64 hex
// digits.
constexpr std::size_t kSecretBytes = 32;

bool is_hex(const ojson& value, std::size_t length) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == length && from_hex(text).has_value();
}

// A stored key is the key XOR a pad only the device's secret gives, one pad per key (the
// PIN's by its salt, a remote's by its device and pairing time).
std::string pin_pad(const std::string& secret, const std::string& salt_hex) {
  // The "pin" and "remote" labels keep the two kinds of pad apart. These texts are part of the
  // file format: with any change to them, keys already sealed would unseal to other bytes.
  return to_hex(hmac_sha256(secret, "cantorio-share-seal\npin\n" + salt_hex));
}

std::string remote_pad(const std::string& secret, const Remote& r) {
  // Device and pairing time must be the same at saving and at loading, or the key does not come
  // back. The name is left out of the pad, so a remote can be renamed without touching its key.
  return to_hex(hmac_sha256(secret, "cantorio-share-seal\nremote\n" + r.device + "\n" + std::to_string(r.paired)));
}

// Sealing and unsealing are the same: XOR with the pad (both hex of 32 bytes).
std::string xor_hex(const std::string& a_hex, const std::string& pad_hex) {
  std::string a = from_hex(a_hex).value_or(std::string(kSecretBytes, '\0'));
  const std::string pad = from_hex(pad_hex).value_or(std::string(kSecretBytes, '\0'));
  // One byte as an example: 5a ^ 0f = 55 when sealing, and 55 ^ 0f = 5a when unsealing.
  for (std::size_t i = 0; i < a.size() && i < pad.size(); ++i) a[i] = static_cast<char>(a[i] ^ pad[i]);
  return to_hex(a);
}

// Takes the first 64 hex digits of the secret's file and ignores what follows, such as the newline
// save_settings adds. When the file is absent, short or not hex, a new random secret is made in
// memory only, and secret_saved = false tells save_settings to write it. XOR carries no check of
// its own, so keys sealed under another secret unseal without an error to bytes that match
// nothing: the secret and the settings file belong together.
void read_secret(const std::filesystem::path& folder, Settings& settings) {
  const auto text = platform::read_small_regular_file(folder, kSecretFileName, 256);
  const auto bytes = text && text->size() >= 2 * kSecretBytes ? from_hex(text->substr(0, 2 * kSecretBytes))
                                                              : std::optional<std::string>();
  if (bytes) {
    settings.secret = *bytes;
    settings.secret_saved = true;
    return;
  }
  settings.secret.assign(kSecretBytes, '\0');
  if (!platform::random_bytes(settings.secret.data(), settings.secret.size())) {
    throw std::runtime_error("no random bytes");
  }
  settings.secret_saved = false;
}

}  // namespace

// The secret is read first because unsealing needs it, and because even a missing or malformed
// settings file must return settings that can be saved. Fields are judged one by one, so a bad one
// keeps its default and the rest still load.
Settings load_settings(const std::filesystem::path& file) {
  Settings settings;
  read_secret(file.parent_path(), settings);
  const auto text =
      platform::read_small_regular_file(file.parent_path(), platform::file_name_utf8(file), kMaxSettingsBytes);
  if (!text) return settings;
  const ojson root = parse_bounded_json<ojson>(*text);
  if (!root.is_object()) return settings;
  if (const auto it = root.find("enabled"); it != root.end() && it->is_boolean()) settings.enabled = it->get<bool>();
  if (const auto it = root.find("pin"); it != root.end() && it->is_object()) {
    const auto salt = it->find("salt"), sealed = it->find("sealed"), hash = it->find("hash");
    if (salt != it->end() && is_hex(*salt, 32)) {
      const std::string salt_hex = salt->get<std::string>();
      // The sealed form wins when both are present. A plain hash is still read, and unsealed_keys
      // then records that the file holds a key in the open until the next successful save.
      if (sealed != it->end() && is_hex(*sealed, 64)) {
        settings.pin = PinHash{salt_hex, xor_hex(sealed->get<std::string>(), pin_pad(settings.secret, salt_hex))};
      } else if (hash != it->end() && is_hex(*hash, 64)) {
        settings.pin = PinHash{salt_hex, hash->get<std::string>()};
        settings.unsealed_keys = true;
      }
    }
  }
  if (const auto it = root.find("remotes"); it != root.end() && it->is_array()) {
    for (const auto& r : *it) {
      if (!r.is_object()) continue;
      const auto device = r.find("device"), name = r.find("name"), paired = r.find("paired"),
                 sealed = r.find("token_sealed"), plain = r.find("token_sha256");
      if (device == r.end() || name == r.end() || paired == r.end()) continue;
      if (!is_hex(*device, 32) || !name->is_string() || !paired->is_number_integer()) continue;
      // Built with an empty key first, since remote_pad needs its device and pairing time to
      // unseal the key.
      Remote remote{device->get<std::string>(), name->get<std::string>(), paired->get<std::int64_t>(), {}};
      if (sealed != r.end() && is_hex(*sealed, 64)) {
        remote.token_sha256 = xor_hex(sealed->get<std::string>(), remote_pad(settings.secret, remote));
      } else if (plain != r.end() && is_hex(*plain, 64)) {
        remote.token_sha256 = plain->get<std::string>();
        settings.unsealed_keys = true;
      } else {
        // A remote without a usable key is skipped alone; the others are kept.
        continue;
      }
      settings.remotes.push_back(std::move(remote));
    }
  }
  return settings;
}

// Returns 0 or an error number. The settings keep their keys unsealed in memory; only the JSON
// built here holds the sealed ones.
int save_settings(const std::filesystem::path& file, Settings& settings) {
  ojson root = ojson::object();
  root["enabled"] = settings.enabled;
  // Null stands for no PIN; load_settings takes only an object, so it reads back as none.
  root["pin"] = settings.pin
                    ? ojson{{"salt", settings.pin->salt},
                            {"sealed", xor_hex(settings.pin->hash, pin_pad(settings.secret, settings.pin->salt))}}
                    : ojson(nullptr);
  ojson remotes = ojson::array();
  for (const auto& r : settings.remotes) {
    remotes.push_back({{"device", r.device},
                       {"name", r.name},
                       {"paired", r.paired},
                       {"token_sealed", xor_hex(r.token_sha256, remote_pad(settings.secret, r))}});
  }
  root["remotes"] = std::move(remotes);
  // `replace` swaps invalid UTF-8, say in a remote's name, for a replacement character; the
  // default handler would throw and nothing would be saved.
  const std::string text = root.dump(2, ' ', false, ojson::error_handler_t::replace) + "\n";

  if (file.empty() || file.parent_path().empty()) return ENOENT;  // no data folder
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // What the folder held before this version may be open to others: close it.
  platform::make_folder_private(folder);
  // The secret goes to disk before the settings sealed with it. In the other order, a failure
  // between the two writes would leave keys that no later run could unseal. If this write fails,
  // the settings file is not touched.
  if (!settings.secret_saved) {
    if (const int error = platform::write_private_file(folder / kSecretFileName, to_hex(settings.secret) + "\n");
        error != 0) {
      return error;
    }
    settings.secret_saved = true;
  }
  if (const int error = platform::write_private_file(file, text); error != 0) return error;
  // Cleared only once the file is written, as until then the old one may still hold plain keys.
  settings.unsealed_keys = false;
  return 0;
}

// The hash covers the raw salt bytes followed by the PIN's digits, while the salt is stored as
// hex. The salt has to be 16 bytes: load_settings accepts only 32 hex digits and would pass over a
// PIN saved with another length.
PinHash hash_pin(std::string_view pin, const std::string& salt_bytes) {
  return PinHash{to_hex(salt_bytes), to_hex(sha256(salt_bytes + std::string(pin)))};
}

// Four to eight ASCII digits, kept as text, so "0042" is valid and differs from "00042".
bool is_valid_pin(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  for (const char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace cantorio::network_share
