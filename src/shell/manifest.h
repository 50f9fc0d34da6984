#pragma once
// What the program fixes at build time about its windows and their pages: the main
// window's settings, the projection's audience window, and the local origin the front
// end is served from. Nothing here can change at run time.

#include <string_view>

#include "base/identity.h"

namespace cantorio::manifest {

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width;  // initial inner size, logical pixels
  int height;
  int min_width;  // the window cannot be made smaller than it opens
  int min_height;
  bool resizable;
  bool maximizable;
  bool decorations;
  bool zoom_shortcuts;
  bool incognito;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .title = identity::kProductName,
    .width = 1280,
    .height = 720,
    .min_width = 1280,
    .min_height = 720,
    .resizable = true,
    .maximizable = true,
    .decorations = true,
    .zoom_shortcuts = false,
    .incognito = false,
};

// The projection's audience window: a second top-level window, full screen on the chosen
// monitor, showing the audience page. Its title is the product name and this suffix.
struct AudienceWindowConfig {
  std::string_view label;
  std::string_view title_suffix;
  std::string_view url;
};

inline constexpr AudienceWindowConfig kProjectionWindow{
    .label = "projection",
    .title_suffix = " — Proyección",
    .url = "app://localhost/proyeccion",
};

// The local origin of the embedded front end. The window opens on the finder's own
// prerendered page: the root would draw the landing page first and then replace it with
// the finder in the browser, which costs seconds on a weak computer. (A load of the root
// still lands on the finder: the page's router redirects it.)
inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kOrigin = "app://localhost";
inline constexpr std::string_view kStartUrl = "app://localhost/online";

// Private path of the local origin under which a command's raw bytes are handed to
// the page once, by token. Never a page of the front end.
inline constexpr std::string_view kBytesPath = "/__cantorio__/bytes/";

}  // namespace cantorio::manifest
