// The firewall check on Linux: ufw and firewalld, the two that desktop distributions turn
// on, read from their own configuration files (no root needed, no command run).

#include "platform/firewall.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/linux/system_network.h"

namespace cantorio {

namespace fs = std::filesystem;

namespace {

// Processes looked at when searching for a running firewalld; a desktop has a few hundred.
constexpr int kMaxProcessesScanned = 100000;

// KEY=value of a shell-style configuration file, quotes removed; empty when absent.
std::string config_value(const fs::path& file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    if (!rest.starts_with(key) || rest.size() <= key.size() || rest[key.size()] != '=') continue;
    rest.remove_prefix(key.size() + 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
    if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front()) {
      rest = rest.substr(1, rest.size() - 2);
    }
    return std::string(rest);
  }
  return {};
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

std::optional<unsigned> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether a port list names `port`: "any", "47614", "47000:48000" (ufw) or
// "47000-48000" (firewalld), or several of these joined by commas.
bool port_list_covers(std::string_view list, std::uint16_t port) {
  if (list == "any") return true;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const auto dash = item.find_first_of(":-");
    const auto low = parse_port(item.substr(0, dash));
    const auto high = dash == std::string_view::npos ? low : parse_port(item.substr(dash + 1));
    if (low && high && *low <= port && port <= *high) return true;
  }
  return false;
}

// ufw writes every rule of the user's as a comment line before its iptables lines:
//   ### tuple ### allow tcp 47614 0.0.0.0/0 any 0.0.0.0/0 in
//   ### tuple ### allow any 80,443 0.0.0.0/0 any 192.168.1.0/24 Apache%20Full - in_eth0
// (action, protocol, destination port, destination, source port, source, [applications,]
// direction). A rule from a part of the network still counts: the operator chose it.
bool ufw_rule_allows(std::string_view line, std::uint16_t port) {
  constexpr std::string_view kTuple = "### tuple ### ";
  if (!line.starts_with(kTuple)) return false;
  std::istringstream fields{std::string(line.substr(kTuple.size()))};
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  if (f.size() < 7) return false;
  const std::string& action = f[0];
  const std::string& protocol = f[1];
  const std::string& direction = f.back();
  const bool allows = action.starts_with("allow") || action.starts_with("limit");
  return allows && (protocol == "tcp" || protocol == "any") && direction.starts_with("in") &&
         port_list_covers(f[2], port);
}

bool ufw_blocks(std::uint16_t port, const fs::path& root) {
  if (!equals_ignoring_case(config_value(root / "etc/ufw/ufw.conf", "ENABLED"), "yes")) return false;
  if (equals_ignoring_case(config_value(root / "etc/default/ufw", "DEFAULT_INPUT_POLICY"), "accept")) return false;
  // Only root may read the rules on most systems; unread, the port is taken as closed
  // (the note says "puede").
  std::ifstream rules(root / "etc/ufw/user.rules");
  std::string line;
  while (std::getline(rules, line)) {
    if (ufw_rule_allows(line, port)) return false;
  }
  return true;
}

bool process_alive(const fs::path& root, std::string_view pid_text) {
  while (!pid_text.empty() && (pid_text.back() == '\n' || pid_text.back() == ' ')) pid_text.remove_suffix(1);
  if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::error_code ec;
  return fs::exists(root / "proc" / std::string(pid_text), ec);
}

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// firewalld writes a pid file when started by hand; under systemd it runs without one,
// so the process list is the other witness (its command name is the script's).
bool firewalld_running(const fs::path& root) {
  for (const char* pid_file : {"run/firewalld.pid", "var/run/firewalld.pid"}) {
    if (process_alive(root, first_line(root / pid_file))) return true;
  }
  std::error_code ec;
  int scanned = 0;
  for (const auto& entry : fs::directory_iterator(root / "proc", ec)) {
    if (++scanned > kMaxProcessesScanned) break;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (first_line(entry.path() / "comm") == "firewalld") return true;
  }
  return false;
}

// A port opened for good (`--permanent`) is written into a zone file as
//   <port protocol="tcp" port="47614"/>   (or port="47000-48000")
bool firewalld_zone_allows(std::uint16_t port, const fs::path& root) {
  static const std::regex port_element(R"(<port\b[^>]*>)");
  static const std::regex protocol_attr(R"(\bprotocol\s*=\s*["']tcp["'])");
  static const std::regex port_attr(R"(\bport\s*=\s*["']([0-9:\-,]+)["'])");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / "etc/firewalld/zones", ec)) {
    if (entry.path().extension() != ".xml") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    for (std::sregex_iterator it(xml.begin(), xml.end(), port_element), end; it != end; ++it) {
      const std::string element = it->str();
      std::smatch ports;
      if (std::regex_search(element, protocol_attr) && std::regex_search(element, ports, port_attr) &&
          port_list_covers(ports[1].str(), port)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<FirewallNote> firewall_blocks(std::uint16_t port, const fs::path& root) {
  if (ufw_blocks(port, root)) return firewall_note(FirewallKind::ufw, port);
  if (firewalld_running(root) && !firewalld_zone_allows(port, root))
    return firewall_note(FirewallKind::firewalld, port);
  return std::nullopt;
}

std::optional<FirewallNote> firewall_blocks(std::uint16_t port) { return firewall_blocks(port, "/"); }

}  // namespace cantorio
