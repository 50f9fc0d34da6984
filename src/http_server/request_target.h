#pragma once
// A request target's path, split at its slashes and decoded once, and its inverse for the
// addresses the program hands out: one place escapes, one place undoes them, so a name's
// own "%", spaces and escape-like text ("pct%41") survive the trip.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantorio::http_server {

// The segments of an origin-form target ("/a/b%20c?q" is {"a", "b c"}). Nothing when the
// target does not start with "/", holds a malformed escape, or an escape stands for "/"
// or NUL, which no segment may hide: a segment names one thing.
std::optional<std::vector<std::string>> path_segments(std::string_view target);

// The path segment that path_segments decodes back to `text`: every byte but the
// unreserved characters (letters, digits, "-", ".", "_", "~") escaped.
std::string escape_segment(std::string_view text);

}  // namespace cantorio::http_server
