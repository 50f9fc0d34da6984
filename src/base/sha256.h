#pragma once
// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), with the hexadecimal form the network
// share's proofs travel in: small enough to carry here rather than link a crypto library
// into every build of the program.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cantorio {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view data);
Digest hmac_sha256(std::string_view key, std::string_view message);

// Lower-case hexadecimal of bytes.
std::string to_hex(std::string_view bytes);
std::string to_hex(const Digest& digest);
// The bytes of lower- or upper-case hexadecimal text; nothing when it is not such text.
std::optional<std::string> from_hex(std::string_view hex);

// Equality that takes the same time wherever the first difference lies (equal lengths).
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace cantorio
