// The network share against a phone that sends and never reads: each of its messages
// earns a reply, and what the program holds for it stays bounded while the other phones
// go on (real sockets on 127.0.0.1, a real hub).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network_share/hub.h"
#include "network_share/settings.h"
#include "raw_http.h"
#include "temp_dir.h"
#include "ws_client.h"

using namespace testing_support;
namespace ns = cantorio::network_share;
namespace shell = cantorio::shell;
using namespace std::chrono_literals;

namespace {

// The operator page's events, unread here.
struct NoEvents final : cantorio::EventSink {
  void emit(std::string_view /*event*/, const nlohmann::ordered_json& /*payload*/) noexcept override {}
};

std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(NetworkShareBounds, APhoneThatNeverReadsHoldsBoundedMemory) {
  cantorio::test::TempDir root;
  const std::vector<std::uint8_t> pack = read_bytes(CANTORIO_SHARE_SITE_BLOB);
  ns::HubSetup setup;
  setup.site = shell::AssetTable::parse(pack);
  setup.settings_file = root.path() / ns::kSettingsFileName;
  setup.events = std::make_shared<NoEvents>();
  setup.addresses = [] { return std::vector<cantorio::NetworkAddress>{}; };
  setup.local_addresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
  setup.preferred_port = 0;
  ns::Hub hub(std::move(setup));
  hub.set_enabled(true);
  const int port = hub.port().value_or(0);
  ASSERT_NE(port, 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  WsClient greedy;
  ASSERT_TRUE(greedy.open(port, "/__cantorio__/red", origin));
  ASSERT_TRUE(greedy.next());  // the welcome
  ASSERT_TRUE(greedy.send(R"({"type":"hello","view":"sala"})"));
  const long before_kb = memory_in_use_kb();
  // Unbounded, its replies would hold tens of megabytes once the hub has read all this
  // (most of it waits in the kernel's buffers at first).
  int sent = 0;
  while (sent < 400000 && greedy.send("{}")) ++sent;
  // While the hub catches up: the most it holds, until it has closed the socket (a write
  // then fails) or a few seconds have passed.
  long most_kb = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (bool open = true; open && std::chrono::steady_clock::now() < deadline;) {
    most_kb = std::max(most_kb, memory_in_use_kb() - before_kb);
    open = greedy.send("{}");
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(most_kb, 16 * 1024) << "kB in use before: " << before_kb << ", messages " << sent;

  // Another phone joins and gets its snapshot.
  WsClient other;
  ASSERT_TRUE(other.open(port, "/__cantorio__/red", origin));
  ASSERT_TRUE(other.next());
  ASSERT_TRUE(other.send(R"({"type":"hello","view":"sala"})"));
  const auto snapshot = other.next();
  ASSERT_TRUE(snapshot);
  EXPECT_NE(snapshot->find(R"("type":"state")"), std::string::npos) << *snapshot;
}
