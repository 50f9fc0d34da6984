#pragma once
// Asset packs built in memory, in the program's format, for the tests of the shell and the
// app window, and a file read whole as bytes to compare with what a pack gives back.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cantorio::test {

// An asset pack in the program's format, Brotli-compressed like the packer's.
std::vector<std::uint8_t> make_pack(const std::map<std::string, std::string>& files);

std::vector<std::uint8_t> read_file(const std::filesystem::path& p);

}  // namespace cantorio::test
