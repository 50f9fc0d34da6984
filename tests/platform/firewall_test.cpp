// The firewall note on Linux: ufw's and firewalld's own files, in a small tree, decide
// whether phones may be kept out of the sharing port, and which step opens it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/system_network.h"
#include "support.h"

using namespace testing_support;

namespace {

constexpr std::uint16_t kPort = 47614;
constexpr const char* kMessage = "El cortafuegos del sistema puede impedir que los teléfonos se conecten.";
// The port is written out in both steps, so a change to kPort has to be made here and in the rule
// tables too.
const std::string kUfwStep = "sudo ufw allow 47614/tcp";
const std::string kFirewalldStep = "sudo firewall-cmd --add-port=47614/tcp --permanent && sudo firewall-cmd --reload";

// user.rules as ufw writes it, with the given rule tuples.
std::string ufw_rules(const std::vector<std::string>& tuples) {
  // With no tuples the result is still a well-formed file that opens nothing, which is a different
  // case from a file that cannot be read.
  std::string text = "*filter\n:ufw-user-input - [0:0]\n### RULES ###\n\n";
  // The iptables line is the same for each tuple and names no port, so the port, protocol and
  // direction can be learnt only from the tuple comment above it.
  for (const auto& t : tuples) text += "### tuple ### " + t + "\n-A ufw-user-input -p tcp -j ACCEPT\n\n";
  return text + "### END RULES ###\nCOMMIT\n";
}

// The ports text goes in verbatim, so the caller brings its indentation and newline. The ssh
// service is there in the blocked rows as well: a service entry does not open the sharing port.
std::string zone(const std::string& ports) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<zone>\n  <short>Public</short>\n  <service name=\"ssh\"/>\n" +
         ports + "</zone>\n";
}

TEST(FirewallBlocks, Ufw) {
  struct Case {
    const char* name;
    std::string conf;                  // etc/ufw/ufw.conf
    std::optional<std::string> rules;  // etc/ufw/user.rules; nullopt: unreadable, as for a user
    std::string defaults;              // etc/default/ufw
    bool blocked;
  };
  // ENABLED sits between a comment and another setting, so it has to be picked out by its key and
  // not by its position in the file.
  const std::string on = "# /etc/ufw/ufw.conf\nENABLED=yes\nLOGLEVEL=low\n";
  const std::string dropping = "DEFAULT_INPUT_POLICY=\"DROP\"\nDEFAULT_OUTPUT_POLICY=\"ACCEPT\"\n";
  // A range includes its ends: 47000:48000 holds 47614 and gives no note, while 47000:47613 stops
  // one short and gives one. Unreadable rules count as blocking, so the doubt ends in a warning.
  // An ACCEPT line for the port without its tuple also leaves the note in place, since the tuples
  // are what is judged.
  const std::vector<Case> cases = {
      {"off", "ENABLED=no\n", ufw_rules({}), dropping, false},
      {"on, no rules", on, ufw_rules({}), dropping, true},
      {"on, rules unreadable", on, std::nullopt, dropping, true},
      {"on, another port only", on, ufw_rules({"allow tcp 22 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, true},
      {"the port allowed", on, ufw_rules({"allow tcp 47614 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, false},
      {"tcp and udp allowed", on, ufw_rules({"allow any 47614 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, false},
      {"a range", on, ufw_rules({"allow tcp 47000:48000 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, false},
      {"a list, by an application profile", on, ufw_rules({"allow tcp 80,47614 0.0.0.0/0 any 0.0.0.0/0 Cantorio - in"}),
       dropping, false},
      {"the local network allowed, every port", on, ufw_rules({"allow any any 0.0.0.0/0 any 192.168.1.0/24 in"}),
       dropping, false},
      {"allowed on one interface", on, ufw_rules({"allow tcp 47614 0.0.0.0/0 any 0.0.0.0/0 in_wlan0"}), dropping,
       false},
      {"limited (still allowed)", on, ufw_rules({"limit tcp 47614 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, false},
      {"denied", on, ufw_rules({"deny tcp 47614 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, true},
      {"udp only", on, ufw_rules({"allow udp 47614 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, true},
      {"outgoing only", on, ufw_rules({"allow tcp 47614 0.0.0.0/0 any 0.0.0.0/0 out"}), dropping, true},
      {"a range that ends below", on, ufw_rules({"allow tcp 47000:47613 0.0.0.0/0 any 0.0.0.0/0 in"}), dropping, true},
      {"iptables lines without their tuple", on, "-A ufw-user-input -p tcp --dport 47614 -j ACCEPT\n", dropping, true},
      {"incoming accepted by default", on, ufw_rules({}), "DEFAULT_INPUT_POLICY=\"ACCEPT\"\n", false},
      {"enabled, quoted and spaced", "  ENABLED='yes' \n", ufw_rules({}), dropping, true},
      {"commented out", "#ENABLED=yes\nENABLED=no\n", ufw_rules({}), dropping, false},
  };
  for (const auto& c : cases) {
    // A new root for each row keeps an earlier row's user.rules from being found by the row that
    // must not have one.
    TempDir root;
    write_file(root / "etc/ufw/ufw.conf", c.conf);
    write_file(root / "etc/default/ufw", c.defaults);
    // For nullopt the file is left out, which stands in for a refused read without touching
    // permissions.
    if (c.rules) write_file(root / "etc/ufw/user.rules", *c.rules);
    const auto note = cantorio::firewall_blocks(kPort, root.path());
    // A mismatch here ends the whole test, so the rows after it are not run.
    ASSERT_EQ(note.has_value(), c.blocked) << c.name;
    if (note) {
      EXPECT_EQ(note->message, kMessage) << c.name;
      EXPECT_EQ(note->step, kUfwStep) << c.name;
    }
  }
}

TEST(FirewallBlocks, Firewalld) {
  // Because the assertion sits in a lambda, a failed ASSERT_EQ leaves just this call and the
  // remaining rows still run, unlike in the ufw test.
  const auto check = [](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                        bool blocked) {
    TempDir root;
    for (const auto& [path, contents] : files) write_file(root / path, contents);
    const auto note = cantorio::firewall_blocks(kPort, root.path());
    ASSERT_EQ(note.has_value(), blocked) << name;
    if (note) {
      EXPECT_EQ(note->message, kMessage) << name;
      EXPECT_EQ(note->step, kFirewalldStep) << name;
    }
  };
  // Whether it runs: files under the root, path and contents.
  const struct {
    const char* name;
    // An empty list leaves a bare root. A pid file counts when the process it names is firewalld:
    // 4242 with proc/4242/comm is running, while 4242 with nothing but proc/1/comm is stale.
    // Without a pid file, the name in proc/733/comm is enough.
    std::vector<std::pair<std::string, std::string>> files;
    bool blocked;
  } running[] = {
      {"not installed", {}, false},
      {"pid file of a live process", {{"run/firewalld.pid", "4242\n"}, {"proc/4242/comm", "firewalld\n"}}, true},
      {"old pid file location", {{"var/run/firewalld.pid", "4242\n"}, {"proc/4242/comm", "firewalld\n"}}, true},
      {"pid file left by a stopped one", {{"run/firewalld.pid", "4242\n"}, {"proc/1/comm", "systemd\n"}}, false},
      {"started by systemd, without a pid file",
       {{"proc/1/comm", "systemd\n"}, {"proc/733/comm", "firewalld\n"}},
       true},
  };
  for (const auto& c : running) check(c.name, c.files, c.blocked);

  // Running, with one zone file: its name under etc/firewalld/zones and its port line.
  const struct {
    const char* name;
    // The .old row has the same port line as the first row, so the file's extension is what
    // decides between them.
    const char* zone_file;
    const char* port_line;
    bool blocked;
  } zones[] = {
      {"the port opened for good", "public.xml", "<port protocol=\"tcp\" port=\"47614\"/>", false},
      {"a range, attributes the other way round", "home.xml", "<port port='47000-48000' protocol='tcp' />", false},
      {"udp only", "public.xml", "<port protocol=\"udp\" port=\"47614\"/>", true},
      {"another port", "public.xml", "<port protocol=\"tcp\" port=\"8080\"/>", true},
      {"a backup of a zone does not count", "public.xml.old", "<port protocol=\"tcp\" port=\"47614\"/>", true},
  };
  for (const auto& c : zones) {
    // The process entry makes firewalld count as running in each row, which leaves the verdict to
    // the zone file alone.
    check(c.name,
          {{"proc/733/comm", "firewalld\n"},
           {std::string("etc/firewalld/zones/") + c.zone_file, zone(std::string("  ") + c.port_line + "\n")}},
          c.blocked);
  }
}

// Port 51000 differs from kPort, which shows that the step is built from the argument.
TEST(FirewallNote, StepNamesThePort) {
  EXPECT_EQ(cantorio::firewall_note(cantorio::FirewallKind::ufw, 51000).step, "sudo ufw allow 51000/tcp");
  const auto windows = cantorio::firewall_note(cantorio::FirewallKind::windows_defender, 51000);
  EXPECT_EQ(windows.message, kMessage);
  // Just the two quoted names are looked for, so the wording around them may change without
  // breaking the test.
  EXPECT_NE(windows.step.find("«Firewall de Windows Defender»"), std::string::npos) << windows.step;
  EXPECT_NE(windows.step.find("«Cantorio Velmarista»"), std::string::npos) << windows.step;
}

}  // namespace
