#pragma once
// Who the program is. The window title, the per-user data folder and the package
// metadata all come from the project's identity in the top-level CMakeLists.txt, so the
// identity is written down exactly once.

#include <string_view>

#include "base/identity_config.h"

namespace cantorio::identity {

inline constexpr std::string_view kProductName = CANTORIO_PRODUCT_NAME;
inline constexpr std::string_view kVersion = CANTORIO_VERSION;
// Reverse-domain identifier; the per-user folders are named after it.
inline constexpr std::string_view kIdentifier = CANTORIO_IDENTIFIER;
inline constexpr std::string_view kDescription = CANTORIO_DESCRIPTION;
inline constexpr std::string_view kCompany = CANTORIO_COMPANY;

}  // namespace cantorio::identity
