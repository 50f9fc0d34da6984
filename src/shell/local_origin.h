#pragma once
// Answers requests to the shell's local origin: the embedded front end, and the
// private path from which the page fetches a command's raw bytes by token.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"
#include "shell/byte_store.h"

namespace cantorio::shell {

struct LocalResponse {
  int status = 200;
  std::string content_type;
  std::shared_ptr<const std::vector<std::uint8_t>> body;
};

// `origin` and `referer` are the request's headers, when present.
LocalResponse serve_local(const AssetTable& assets, ByteStore& bytes, std::string_view uri,
                          std::optional<std::string_view> origin, std::optional<std::string_view> referer);

}  // namespace cantorio::shell
