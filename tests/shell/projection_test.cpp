// The projection's monitors and session without a display: how monitors are described and
// named, the model read from EDID blocks, which monitor the audience window goes to, and
// where it must be as monitors are unplugged and plugged back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/monitors.h"
#include "shell/projection.h"

namespace cantorio::shell {
namespace {

using ojson = nlohmann::ordered_json;

// A 128-byte EDID block: header, manufacturer and product code, and the four 18-byte
// descriptors (a detailed timing first, as monitors send it).
std::vector<std::uint8_t> edid(const char* maker, std::uint16_t product, const char* name = nullptr,
                               std::size_t name_slot = 1) {
  std::vector<std::uint8_t> b(128, 0);
  const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(b.data(), header, sizeof header);
  const unsigned packed = ((maker[0] - 'A' + 1) << 10) | ((maker[1] - 'A' + 1) << 5) | (maker[2] - 'A' + 1);
  b[8] = static_cast<std::uint8_t>(packed >> 8);
  b[9] = static_cast<std::uint8_t>(packed & 0xFF);
  b[10] = static_cast<std::uint8_t>(product & 0xFF);
  b[11] = static_cast<std::uint8_t>(product >> 8);
  b[54] = 0x02;  // a detailed timing: pixel clock not zero
  b[55] = 0x3A;
  // A serial-number descriptor in every other slot (tag 0xFF): not a name.
  for (const std::size_t at : {72u, 90u, 108u}) {
    b[at + 3] = 0xFF;
    std::memcpy(&b[at + 5], "SN12345\n     ", 13);
  }
  if (name) {
    const std::size_t at = 54 + 18 * name_slot;
    b[at + 3] = 0xFC;
    std::memset(&b[at + 5], ' ', 13);
    const std::size_t n = std::strlen(name);
    std::memcpy(&b[at + 5], name, n);
    if (n < 13) b[at + 5 + n] = 0x0A;
  }
  return b;
}

TEST(Monitors, ModelFromEdid) {
  EXPECT_EQ(edid_model(edid("DEL", 0xA0B1, "DELL U2415")), "DELL U2415");
  EXPECT_EQ(edid_model(edid("GSM", 0x5B7F, "LG TV SSCR2", 3)), "LG TV SSCR2") << "name in the last slot";
  EXPECT_EQ(edid_model(edid("EPS", 0x0001, "EPSON PJ 1234")), "EPSON PJ 1234") << "13 characters, no terminator";
  EXPECT_EQ(edid_model(edid("BNQ", 0x7F2C)), "BNQ 7F2C") << "no name: maker and product code";
  auto odd = edid("ACR", 0x0101, "  X\x01Y  ");
  EXPECT_EQ(edid_model(odd), "X Y") << "blanks trimmed, control bytes blanked";
  auto truncated = edid("DEL", 1, "DELL");
  truncated.resize(127);
  EXPECT_EQ(edid_model(truncated), "");
  auto not_edid = edid("DEL", 1, "DELL");
  not_edid[1] = 0x00;
  EXPECT_EQ(edid_model(not_edid), "");
  auto bad_maker = edid("DEL", 1);
  bad_maker[8] = bad_maker[9] = 0;
  EXPECT_EQ(edid_model(bad_maker), "") << "neither a name nor a maker";
}

TEST(Monitors, Labels) {
  struct Case {
    MonitorDescription d;
    std::size_t index;
    const char* label;
  };
  const Case cases[] = {
      {{"DELL U2415", "HDMI-1"}, 1, "DELL U2415 (HDMI-1)"},
      {{"", "DUMMY1"}, 1, "DUMMY1"},
      {{"Dell Inc. U2415", ""}, 0, "Dell Inc. U2415"},
      {{"", ""}, 2, "Pantalla 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(monitor_label(c.d, c.index), c.label);
}

MonitorInfo monitor(const char* model, const char* connector, int x) {
  return {{model, connector}, {x, 0, 1920, 1080}};
}

const MonitorInfo kLaptop = monitor("", "eDP-1", 0);
const MonitorInfo kProjector = monitor("EPSON PJ", "HDMI-1", 1920);
const MonitorInfo kOtherProjector = monitor("BENQ MX", "HDMI-1", 1920);
const MonitorInfo kTv = monitor("LG TV", "DP-1", 3840);

TEST(Monitors, DefaultIsAnyOtherThanTheOperators) {
  EXPECT_EQ(default_monitor({kLaptop, kProjector}, 0), 1u);
  EXPECT_EQ(default_monitor({kProjector, kLaptop}, 1), 0u) << "the main window on the second monitor";
  EXPECT_EQ(default_monitor({kLaptop, kProjector, kTv}, 1), 0u);
  EXPECT_EQ(default_monitor({kLaptop}, 0), std::nullopt);
  EXPECT_EQ(default_monitor({kLaptop, kProjector}, std::nullopt), 0u) << "main window not shown yet";
  EXPECT_EQ(default_monitor({}, std::nullopt), std::nullopt);
}

TEST(ProjectionSession, ChoosesAndKeepsTheProjector) {
  ProjectionSession s;
  EXPECT_EQ(s.placement({kLaptop, kProjector}), std::nullopt) << "not started";

  s.start({kLaptop, kProjector}, 0, std::nullopt);
  EXPECT_EQ(s.placement({kLaptop, kProjector}), 1u);
  // Remembered by description, not by position: another order still finds it.
  EXPECT_EQ(s.placement({kProjector, kLaptop}), 0u);

  // A chosen monitor is honoured, also the operator's own; an absent one changes nothing.
  s.start({kLaptop, kProjector, kTv}, 0, kTv.description);
  EXPECT_EQ(s.placement({kLaptop, kProjector, kTv}), 2u);
  s.start({kLaptop, kProjector, kTv}, 0, monitor("GONE", "VGA-1", 0).description);
  EXPECT_EQ(s.placement({kLaptop, kProjector, kTv}), 2u) << "stays where it is";
  s.start({kLaptop, kProjector}, 0, kLaptop.description);
  EXPECT_EQ(s.placement({kLaptop, kProjector}), 0u);

  s.stop();
  EXPECT_FALSE(s.active());
  EXPECT_EQ(s.placement({kLaptop, kProjector}), std::nullopt);
}

TEST(ProjectionSession, ClosesWhenItsMonitorGoesAndReopensWhenItReturns) {
  ProjectionSession s;
  s.start({kLaptop, kProjector}, 0, std::nullopt);

  s.monitors_changed({kLaptop}, 0);
  EXPECT_TRUE(s.active());
  EXPECT_EQ(s.placement({kLaptop}), std::nullopt) << "closed quietly";

  // Another projector on the same connector, or another monitor: not the one chosen.
  s.monitors_changed({kLaptop, kOtherProjector}, 0);
  EXPECT_EQ(s.placement({kLaptop, kOtherProjector}), std::nullopt);
  s.monitors_changed({kLaptop, kTv}, 0);
  EXPECT_EQ(s.placement({kLaptop, kTv}), std::nullopt);

  // The same one back, wherever it is listed.
  const std::vector<MonitorInfo> back{kTv, kLaptop, kProjector};
  s.monitors_changed(back, 1);
  EXPECT_EQ(s.placement(back), 2u);
}

TEST(ProjectionSession, WithOneMonitorItWaitsForASecond) {
  ProjectionSession s;
  s.start({kLaptop}, 0, std::nullopt);
  EXPECT_TRUE(s.active());
  EXPECT_EQ(s.placement({kLaptop}), std::nullopt) << "never over the operator's window unasked";
  s.monitors_changed({kLaptop, kTv}, 0);
  EXPECT_EQ(s.placement({kLaptop, kTv}), 1u);
  // From then on it is that monitor's.
  s.monitors_changed({kLaptop}, 0);
  s.monitors_changed({kLaptop, kProjector}, 0);
  EXPECT_EQ(s.placement({kLaptop, kProjector}), std::nullopt);
}

TEST(ProjectionSession, StatusForThePage) {
  ProjectionSession s;
  const std::vector<MonitorInfo> monitors{kLaptop, kProjector};
  const ojson idle = projection_status(s, monitors, 0, false);
  EXPECT_EQ(idle.dump(),
            R"j({"active":false,"shown":false,"monitor":null,"monitors":[)j"
            R"j({"model":"","connector":"eDP-1","label":"eDP-1","operator":true},)j"
            R"j({"model":"EPSON PJ","connector":"HDMI-1","label":"EPSON PJ (HDMI-1)","operator":false}]})j");
  s.start(monitors, 0, std::nullopt);
  const ojson shown = projection_status(s, monitors, 0, true);
  EXPECT_EQ(shown["monitor"].dump(), R"j({"model":"EPSON PJ","connector":"HDMI-1","label":"EPSON PJ (HDMI-1)"})j");
  EXPECT_TRUE(shown["active"].get<bool>());
  // Unplugged: still the chosen monitor, waiting.
  const ojson waiting = projection_status(s, {kLaptop}, 0, false);
  EXPECT_EQ(waiting["monitor"]["connector"], "HDMI-1");
  EXPECT_EQ(waiting["monitors"].size(), 1u);
}

TEST(ProjectionSession, MonitorDescriptionFromThePage) {
  using nlohmann::json;
  EXPECT_EQ(parse_monitor_description(json{{"model", "EPSON PJ"}, {"connector", "HDMI-1"}, {"label", "x"}}),
            kProjector.description);
  EXPECT_EQ(parse_monitor_description(json{{"model", ""}, {"connector", "DUMMY1"}}),
            (MonitorDescription{"", "DUMMY1"}));
  for (const json& bad : {json(nullptr), json("HDMI-1"), json{{"connector", "HDMI-1"}}, json{{"model", "x"}},
                          json{{"model", 1}, {"connector", "HDMI-1"}}, json::array()}) {
    EXPECT_EQ(parse_monitor_description(bad), std::nullopt) << bad.dump();
  }
}

}  // namespace
}  // namespace cantorio::shell
