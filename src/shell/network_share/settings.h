#pragma once
// What the network share remembers across runs, in `network-share.json` in the program's
// data folder: whether sharing is on, the musicians' PIN as a salted hash, and the paired
// remotes, each by the SHA-256 of its token. No secret is kept in clear: a phone proves
// it knows the PIN or its token with an HMAC keyed by these hashes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cantorio::shell::network_share {

inline constexpr const char* kSettingsFileName = "network-share.json";

struct Remote {
  std::string device;        // 32 hexadecimal digits, chosen by the phone
  std::string name;          // the phone's label
  std::int64_t paired = 0;   // ms since 1970
  std::string token_sha256;  // hex SHA-256 of the token's bytes: the key of its proofs
};

struct PinHash {
  std::string salt;  // hex, 16 bytes
  std::string hash;  // hex SHA-256(salt bytes + PIN): the key of the PIN's proofs
};

struct Settings {
  bool enabled = false;
  std::optional<PinHash> pin;
  std::vector<Remote> remotes;
};

// The settings in `file`; the defaults (off, no PIN, no remote) when it is missing or
// unreadable, and each entry that is malformed left out.
Settings load_settings(const std::filesystem::path& file);
// Writes them whole (a temporary file replaced into place); false when it could not.
bool save_settings(const std::filesystem::path& file, const Settings& settings);

// The salted hash of a PIN, and whether a PIN is 4 to 8 ASCII digits.
PinHash hash_pin(std::string_view pin, const std::string& salt_bytes);
bool is_valid_pin(std::string_view pin);

}  // namespace cantorio::shell::network_share
