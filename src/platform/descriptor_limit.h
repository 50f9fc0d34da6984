#pragma once
// The process's limit on open descriptors. Many systems start programs with a soft limit
// of 1024 under a far higher hard one; the web engine, the library's files and the track
// server's connections share it, so the program takes what it is allowed at start.

#include <cstdint>

namespace cantorio {

// Above this the soft limit is not raised: a program that closes every possible
// descriptor one by one before starting a child would crawl through millions.
inline constexpr std::uint64_t kMaxDescriptorLimit = 65536;

// Raises the soft limit to the hard limit (at most kMaxDescriptorLimit; never lowers it)
// and returns the soft limit now in force (0 on Windows, which has no such limit to
// raise). Call before anything opens files or threads.
std::uint64_t raise_descriptor_limit();

}  // namespace cantorio
