#pragma once
// Whether the web view composites with the GPU. Without a GPU the engine's accelerated
// compositing runs in a software GL renderer (Mesa's llvmpipe), which costs far more than
// its own non-accelerated path: an idle page with one animation keeps a core busy. So the
// view turns acceleration off when the program's rendering decision says so, and also
// when the GL renderer actually available is a software one.

#include <optional>
#include <string>
#include <string_view>

namespace cantorio::shell {

// What the machine offers, as far as the decision needs it.
struct GlFacts {
  bool software_forced = false;         // LIBGL_ALWAYS_SOFTWARE set to a true value
  bool render_node = false;             // a GPU render node (/dev/dri/renderD*) exists
  std::optional<std::string> renderer;  // GL_RENDERER of a probe context, when one was made
};

// True for Mesa's and other well-known software rasterisers ("llvmpipe (LLVM 15.0.6,
// 256 bits)", "softpipe", "Software Rasterizer", "SWR", Microsoft's "GDI Generic").
bool renderer_is_software(std::string_view gl_renderer);

// True when GL rendering here would be done by the CPU. A probe that made no context
// proves nothing either way: acceleration then stays as the engine chooses.
bool gl_is_software(const GlFacts& facts);

// Whether the view turns hardware acceleration off.
inline bool acceleration_off(bool decided_gpu_off, const GlFacts& facts) {
  return decided_gpu_off || gl_is_software(facts);
}

}  // namespace cantorio::shell
