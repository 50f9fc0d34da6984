/*
 * Names monitors and picks one from plain data, with no system calls and no state. A caller can
 * read the model from the EDID bytes, put it in a description, and then label or look up that
 * description. Missing data gives an empty string or no index, not an exception.
 */
#include "shell/monitors.h"

#include <array>
#include <cstdio>

namespace cantorio::shell {
namespace {

constexpr std::array<std::uint8_t, 8> kEdidHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kEdidBlock = 128;
constexpr std::array<std::size_t, 4> kDescriptors{54, 72, 90, 108};
constexpr std::uint8_t kDisplayNameTag = 0xFC;

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string monitor_label(const MonitorDescription& d, std::size_t index) {
  if (!d.model.empty() && !d.connector.empty()) return d.model + " (" + d.connector + ")";
  if (!d.connector.empty()) return d.connector;
  if (!d.model.empty()) return d.model;
  return "Pantalla " + std::to_string(index + 1);
}

std::string edid_model(std::span<const std::uint8_t> edid) {
  if (edid.size() < kEdidBlock) return {};
  for (std::size_t i = 0; i < kEdidHeader.size(); ++i) {
    if (edid[i] != kEdidHeader[i]) return {};
  }
  for (const std::size_t at : kDescriptors) {
    // A display descriptor starts with two zero bytes; its tag is the fourth.
    if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 3] != kDisplayNameTag) continue;
    std::string name;
    // The text takes at most 13 bytes and ends early at a line feed. The last descriptor, at 108,
    // is read up to byte 125, inside the 128 checked above.
    for (std::size_t i = at + 5; i < at + 18 && edid[i] != 0x0A; ++i) {
      const auto c = edid[i];
      name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
    }
    // A blank name does not end the search; the next descriptor, then the codes below, may still
    // name the monitor.
    if (auto t = trimmed(name); !t.empty()) return t;
  }
  // Manufacturer: three letters of five bits each, 1 = 'A'; product code: little-endian.
  const unsigned packed = (unsigned{edid[8]} << 8) | edid[9];
  std::string code;
  // For example 0x10AC gives 4, 5 and 12, which is "DEL". Zero or a value above 26 is no letter,
  // so the whole model is empty.
  for (const int shift : {10, 5, 0}) {
    const unsigned letter = (packed >> shift) & 0x1F;
    if (letter < 1 || letter > 26) return {};
    code += static_cast<char>('A' + letter - 1);
  }
  char product[8];
  std::snprintf(product, sizeof product, "%04X", (unsigned{edid[11]} << 8) | edid[10]);
  return code + " " + product;
}

std::optional<std::size_t> find_monitor(const std::vector<MonitorInfo>& monitors, const MonitorDescription& wanted) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].description == wanted) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> default_monitor(const std::vector<MonitorInfo>& monitors,
                                           std::optional<std::size_t> operator_monitor) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // With no operator monitor known, the comparison holds for each index and the first monitor is
    // chosen.
    if (i != operator_monitor) return i;
  }
  return std::nullopt;
}

}  // namespace cantorio::shell
