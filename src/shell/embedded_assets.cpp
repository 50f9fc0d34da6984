// The front end embedded in the executable (assembled from the packed blob with
// .incbin; see the program's build).

#include <cstdint>
#include <span>

#include "shell/application.h"

extern "C" {
extern const std::uint8_t cantorio_assets_start[];
extern const std::uint8_t cantorio_assets_end[];
}

namespace cantorio::shell {

Context create_context() {
  const std::span<const std::uint8_t> blob(cantorio_assets_start,
                                           static_cast<std::size_t>(cantorio_assets_end - cantorio_assets_start));
  return Context{AssetTable::parse(blob)};
}

}  // namespace cantorio::shell
