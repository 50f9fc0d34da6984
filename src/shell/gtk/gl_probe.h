#pragma once
// Reads what GL rendering this machine offers (Linux: Mesa's environment switch, the GPU
// render nodes, and the renderer of a throw-away surfaceless EGL context).

#include "shell/compositing.h"

namespace cantorio::shell {

GlFacts probe_gl();

}  // namespace cantorio::shell
