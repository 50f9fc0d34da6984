// Tells software GL renderers apart from hardware ones.
#include "shell/compositing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace cantorio::shell {
namespace {

// Each byte passes as unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool renderer_is_software(std::string_view gl_renderer) {
  static constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "software rasterizer", "swr",
                                                                "gdi generic"};
  const std::string name = lower_ascii(gl_renderer);
  // A substring match, so version details around the name do no harm: "Mesa llvmpipe (LLVM 15)" is
  // lowered and found by "llvmpipe". Entries of kSoftware must be lower case or they can never
  // match.
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

bool gl_is_software(const GlFacts& facts) {
  if (facts.software_forced) return true;
  if (!facts.render_node) return true;
  return facts.renderer && renderer_is_software(*facts.renderer);
}

}  // namespace cantorio::shell
