#pragma once
// The proofs a phone gives on the network share's socket: an HMAC-SHA-256 of the socket's
// nonce (the PIN's or a remote's key), of each remote command, and the token a newly
// paired remote derives. The keys themselves are the settings' (sealed in their file).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cantorio::network_share::proofs {

// `bytes` random bytes as lowercase hex; throws when the system has none to give.
std::string random_hex(std::size_t bytes);

std::string lower(std::string_view hex);

// Whether a value is a text of exactly `length` hex digits.
bool is_hex_of(const nlohmann::ordered_json& value, std::size_t length);

// Whether `given` is the hex HMAC-SHA-256 of `message` keyed by `key`, compared in
// constant time.
bool proof_matches(const nlohmann::ordered_json& given, std::string_view key, std::string_view message);

// What a remote's command proves: its socket's nonce, its sequence number and its body.
std::string command_message(std::string_view nonce, std::int64_t seq, std::string_view body);

// The key (hex SHA-256 of the token) a remote proves with once paired: the token is the
// pairing key's HMAC of its device and its socket's nonce, which only the remote computes.
std::string remote_token_key(std::string_view pairing_key, std::string_view device, std::string_view nonce);

}  // namespace cantorio::network_share::proofs
