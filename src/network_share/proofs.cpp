// The HMAC proofs of the network share's phones.
#include "network_share/proofs.h"

#include <stdexcept>

#include "base/sha256.h"
#include "base/text.h"
#include "platform/random.h"

namespace cantorio::network_share::proofs {

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!platform::random_bytes(raw.data(), raw.size())) throw std::runtime_error("no random bytes");
  return to_hex(raw);
}

std::string lower(std::string_view hex) { return ascii_lower(hex); }

bool is_hex_of(const nlohmann::ordered_json& value, std::size_t length) {
  return value.is_string() && value.get_ref<const std::string&>().size() == length &&
         from_hex(value.get_ref<const std::string&>()).has_value();
}

// The shape check must run first: it short-circuits, so get_ref is only reached on a string. The
// given digits are lowered because to_hex writes lowercase, so a phone may send either case.
bool proof_matches(const nlohmann::ordered_json& given, std::string_view key, std::string_view message) {
  return is_hex_of(given, 64) &&
         equal_in_constant_time(lower(given.get_ref<const std::string&>()), to_hex(hmac_sha256(key, message)));
}

// Nonce "ab", sequence 7 and body "{}" give "ab\n7\n{}". Neither hex nor a number can hold a
// newline, so the three parts cannot run into each other.
std::string command_message(std::string_view nonce, std::int64_t seq, std::string_view body) {
  return std::string(nonce) + "\n" + std::to_string(seq) + "\n" + std::string(body);
}

std::string remote_token_key(std::string_view pairing_key, std::string_view device, std::string_view nonce) {
  const Digest token = hmac_sha256(pairing_key, "cantorio-remote:" + std::string(device) + ":" + std::string(nonce));
  // The hash is taken over the 32 raw token bytes, not over their hex text.
  const std::string token_bytes(reinterpret_cast<const char*>(token.data()), token.size());
  return to_hex(sha256(token_bytes));
}

}  // namespace cantorio::network_share::proofs
