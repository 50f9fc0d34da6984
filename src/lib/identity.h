#pragma once
// Who the program is. The window title, the per-user data folder and the package
// metadata all come from here, so the identity is written down exactly once.

#include <string_view>

namespace cantorio::identity {

inline constexpr std::string_view kProductName = "Cantorio Velmarista";
inline constexpr std::string_view kVersion = "2.1.0";
// Reverse-domain identifier; the per-user folders are named after it.
inline constexpr std::string_view kIdentifier = "com.vantroska.cantorio";
inline constexpr std::string_view kDescription = "Cantorio Velmarista PC";
inline constexpr std::string_view kCompany = "vantroska";

}  // namespace cantorio::identity
