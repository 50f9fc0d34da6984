#pragma once
// The secret that the track server's addresses carry: drawn once per run from the system's
// cryptographic random source, so that no other program or page can guess an address.

#include <string>
#include <string_view>

namespace cantorio::track_server {

// 256 random bits as 64 lower-case hex digits. Throws std::runtime_error when the system
// gives no randomness.
std::string new_access_token();

// Equality that takes the same time wherever the first difference lies.
bool same_token(std::string_view expected, std::string_view given);

}  // namespace cantorio::track_server
