// Whether the view composites on the GPU: software renderers are told apart from real ones,
// and the program's own decision always wins.
#include "shell/compositing.h"

#include <gtest/gtest.h>

namespace cantorio::shell {
namespace {

TEST(Compositing, SoftwareRenderersAreRecognised) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa OffScreen / SWR", true},
      {"GDI Generic", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1050/PCIe/SSE2", false},
      {"virgl (Intel(R) HD Graphics 530)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(renderer_is_software(c.renderer), c.software) << c.renderer;
}

TEST(Compositing, DecisionFromTheMachine) {
  struct Case {
    GlFacts facts;
    bool decided_off;
    bool off;
  };
  const Case cases[] = {
      // No render node: Mesa can only rasterise on the CPU.
      {{false, false, std::nullopt}, false, true},
      // A GPU whose probe answered with a hardware renderer keeps acceleration.
      {{false, true, "Mesa Intel(R) UHD Graphics 620"}, false, false},
      // A render node served by a software renderer (a virtual machine's card).
      {{false, true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, false, true},
      // A probe that made no context changes nothing.
      {{false, true, std::nullopt}, false, false},
      // Mesa told to render in software.
      {{true, true, std::nullopt}, false, true},
      // The program's own rendering decision (remote session, its switch) always applies.
      {{false, true, "NVIDIA GeForce GTX 1050/PCIe/SSE2"}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceleration_off(c.decided_off, c.facts), c.off)
        << c.facts.render_node << " " << c.facts.renderer.value_or("(none)") << " " << c.decided_off;
  }
}

}  // namespace
}  // namespace cantorio::shell
