/*
 * Makes the random hex token for the track server's addresses and compares a given token with it
 * in a time that does not depend on where they differ.
 */
#include "track_server/access_token.h"

#include <cstdint>
#include <stdexcept>

#include "platform/random.h"

namespace cantorio::track_server {

std::string new_access_token() {
  std::uint8_t bytes[32];
  if (!platform::random_bytes(bytes, sizeof bytes)) throw std::runtime_error("no random source");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(sizeof bytes * 2);
  // High half first: the byte 0x3f becomes "3f", so 32 bytes give 64 digits.
  for (std::uint8_t b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

bool same_token(std::string_view expected, std::string_view given) {
  // The length is no secret: every token has the same one.
  if (expected.size() != given.size()) return false;
  // Differences are gathered with OR and judged only after the loop; volatile keeps the compiler
  // from leaving early once one is found.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff = static_cast<unsigned char>(diff |
                                      (static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(given[i])));
  }
  return diff == 0;
}

}  // namespace cantorio::track_server
