#pragma once
// What the network share remembers across runs, in `network-share.json` in the program's
// data folder: whether sharing is on, the musicians' PIN and the paired remotes. A phone
// proves it knows the PIN or its token with an HMAC keyed by a hash of it (the PIN's
// salted SHA-256, the token's SHA-256); the file keeps those keys only sealed with the
// device's own secret, in `network-share.key` beside it, so the file alone (a copy, a
// backup) neither proves anything nor lets the PIN be guessed offline. Both files, and
// their folder, are private to the user.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cantorio::network_share {

inline constexpr const char* kSettingsFileName = "network-share.json";
inline constexpr const char* kSecretFileName = "network-share.key";
// Larger than any settings file the program writes; a larger one is not read.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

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
  // The device's secret (32 bytes) that seals the keys in the file; a new one when its file
  // was missing or unreadable (keys sealed with a lost secret then prove nothing).
  std::string secret;
  bool secret_saved = false;  // the secret is in its file
  // The file came from an earlier version that kept the keys unsealed: write it again.
  bool unsealed_keys = false;
};

// The settings in `file`; the defaults (off, no PIN, no remote) when it is missing,
// unreadable or not a regular file (a link, a folder or a pipe is not opened, and nothing
// waits on it), and each entry that is malformed left out.
Settings load_settings(const std::filesystem::path& file);
// Writes them whole, private to the user (a temporary file replaced into place, the
// secret's file first when it is new): 0, or the errno value of the failure.
int save_settings(const std::filesystem::path& file, Settings& settings);

// The salted hash of a PIN, and whether a PIN is 4 to 8 ASCII digits.
PinHash hash_pin(std::string_view pin, const std::string& salt_bytes);
bool is_valid_pin(std::string_view pin);

}  // namespace cantorio::network_share
