// The network-share benchmark: the program's hub in this process, sharing on 127.0.0.1,
// and PHONES simulated phones in a child process (so the memory and CPU measured here are
// the program's alone). The operator's changes are published as a hymn is followed; for
// each one, the time from the publish call to the last phone's receipt. Prints the
// figures beside their goals; never fails on a figure.
//
//   cantorio-bench-network-share [--phones N] [--changes N] [--interval-ms N] [--site PACK]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "network_share/hub.h"
#include "phone_swarm.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using cantorio::bench::kStateBase;

constexpr double kGoalP99Ms = 50;
// Bounds of every wait: the phones' joining, one change's delivery, the child's exit.
constexpr auto kJoinTimeout = 60s;
constexpr auto kDeliveryTimeout = 2s;
constexpr auto kChildExitTimeout = 10s;

struct Options {
  std::size_t phones = 500;
  int changes = 200;
  int interval_ms = 100;
  std::string site;  // the packed front end (build/frontend.pack); empty: none served
};

std::int64_t ns_of(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Writes one line to a pipe (short lines are written whole).
void say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
}

// Reads lines from a pipe, one at a time.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::optional<std::string> next() {
    for (;;) {
      const auto newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      char chunk[4096];
      const auto n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The resident memory of this process, in KiB.
double rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  }
  return 0;
}

// The phones' process: joins when told the port, then reports on `out`:
//   ready <phones ready> <ms to join>     once every phone has its snapshot (or at the bound)
//   state <n> <ns of the last receipt>    once every phone has publish n
//   end <phones lost> <cpu seconds> <first loss>   when told to stop
int run_phones(int in, int out, std::size_t phones) {
  LineReader commands(in);
  const auto port_line = commands.next();
  if (!port_line) return 1;
  const auto port = static_cast<std::uint16_t>(std::stoi(*port_line));

  std::mutex mutex;
  std::map<std::int64_t, std::pair<std::size_t, std::int64_t>> received;  // n -> (phones, last ns)
  std::size_t ready = 0, lost = 0;
  std::string first_loss;
  std::condition_variable all_ready;
  const auto started = Clock::now();

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  cantorio::bench::SwarmEvents events;
  events.ready = [&](std::size_t) {
    std::lock_guard lock(mutex);
    if (++ready == phones) all_ready.notify_all();
  };
  events.state = [&](std::size_t, std::int64_t n, Clock::time_point at) {
    std::lock_guard lock(mutex);
    auto& [count, last] = received[n];
    last = std::max(last, ns_of(at));
    if (++count == phones) say(out, "state " + std::to_string(n) + " " + std::to_string(last));
  };
  events.lost = [&](std::size_t, const std::string& what) {
    std::lock_guard lock(mutex);
    if (lost++ == 0) first_loss = what;
  };
  cantorio::bench::PhoneSwarm swarm(io, {.port = port, .phones = phones}, events);
  swarm.start();
  std::vector<std::thread> threads;
  threads.reserve(2);
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
  {
    std::unique_lock lock(mutex);
    all_ready.wait_for(lock, kJoinTimeout, [&] { return ready + lost >= phones; });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    say(out, "ready " + std::to_string(ready) + " " + std::to_string(ms));
  }
  while (auto line = commands.next()) {
    if (*line == "stop") break;
  }
  swarm.stop();
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
  std::lock_guard lock(mutex);
  say(out, "end " + std::to_string(lost) + " " + std::to_string(cpu_seconds(RUSAGE_SELF)) + " " + first_loss);
  return 0;
}

// A state of hymn 1 at the position of change `n` (the phones read `n` back from "at").
nlohmann::json state_of(std::int64_t n, int interval_ms) {
  return {{"hymn", 1},
          {"lyrics", "1"},
          {"position", static_cast<double>(n) * interval_ms / 1000.0},
          {"at", kStateBase + n},
          {"playing", true},
          {"duration", 240},
          {"black", false},
          {"showLyrics", true},
          {"colorMode", "dark"}};
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::lround(p / 100.0 * static_cast<double>(values.size() - 1)));
  return values[std::min(rank, values.size() - 1)];
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--phones") o.phones = std::stoul(value);
    if (flag == "--changes") o.changes = std::stoi(value);
    if (flag == "--interval-ms") o.interval_ms = std::stoi(value);
    if (flag == "--site") o.site = value;
  }
  o.phones = std::clamp<std::size_t>(o.phones, 1, 2000);
  o.changes = std::clamp(o.changes, 1, 10000);
  o.interval_ms = std::clamp(o.interval_ms, 10, 10000);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  int to_phones[2], from_phones[2];
  if (::pipe(to_phones) != 0 || ::pipe(from_phones) != 0) return 1;
  // The phones' process is forked before this one starts any thread.
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(to_phones[1]);
    ::close(from_phones[0]);
    std::_Exit(run_phones(to_phones[0], from_phones[1], options.phones));
  }
  ::close(to_phones[0]);
  ::close(from_phones[1]);
  const int to = to_phones[1];

  // The front end, when given, is held as the program holds it (the phones here only
  // open the socket).
  std::vector<std::uint8_t> site_bytes;
  cantorio::network_share::HubSetup setup;
  if (!options.site.empty()) {
    std::ifstream in(options.site, std::ios::binary);
    site_bytes.assign(std::istreambuf_iterator<char>(in), {});
    try {
      setup.site = cantorio::shell::AssetTable::parse(site_bytes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "site %s: %s\n", options.site.c_str(), e.what());
    }
  }
  char settings_dir[] = "/tmp/cantorio-bench-share-XXXXXX";
  if (::mkdtemp(settings_dir) == nullptr) return 1;

  setup.settings_file = std::string(settings_dir) + "/network-share.json";
  setup.addresses = [] { return std::vector<cantorio::NetworkAddress>{}; };
  setup.local_addresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
  std::optional<cantorio::network_share::Hub> hub;
  hub.emplace(std::move(setup));
  hub->set_enabled(true);
  const auto port = hub->port();
  if (!port) {
    std::printf("network_share: the hub did not open a port: %s\n", hub->status().dump().c_str());
    say(to, "0");
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return 1;
  }
  if (const auto published = hub->publish(state_of(0, options.interval_ms), "cantado"); !published) {
    std::printf("network_share: the hub refused the state: %s\n", published.error().c_str());
  }
  std::this_thread::sleep_for(200ms);
  const double rss_idle = rss_kib();

  // The phones' reports, gathered by one reader thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::int64_t, std::int64_t> delivered;  // n -> ns of the last phone's receipt
  std::optional<std::pair<std::size_t, long>> joined;
  std::optional<std::string> end;
  std::thread reader([&] {
    LineReader lines(from_phones[0]);
    while (auto line = lines.next()) {
      std::istringstream fields(*line);
      std::string kind;
      fields >> kind;
      std::lock_guard lock(mutex);
      if (kind == "state") {
        std::int64_t n = 0, ns = 0;
        fields >> n >> ns;
        delivered[n] = ns;
      } else if (kind == "ready") {
        std::size_t ready = 0;
        long ms = 0;
        fields >> ready >> ms;
        joined = {ready, ms};
      } else if (kind == "end") {
        end = line->substr(4);
      }
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    if (!end) end = "";
    changed.notify_all();
  });

  say(to, std::to_string(*port));
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kJoinTimeout + 5s, [&] { return joined.has_value() || end.has_value(); });
  }
  std::this_thread::sleep_for(500ms);
  const double rss_joined = rss_kib();
  const auto joined_status = hub->status();

  // Following a hymn: one change every interval, each timed to its last phone.
  std::vector<Clock::time_point> published(static_cast<std::size_t>(options.changes) + 1);
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  const auto follow_start = Clock::now();
  for (int n = 1; n <= options.changes; ++n) {
    std::this_thread::sleep_until(follow_start + std::chrono::milliseconds(static_cast<long>(n) * options.interval_ms));
    published[static_cast<std::size_t>(n)] = Clock::now();
    hub->publish(state_of(n, options.interval_ms), "cantado");
  }
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kDeliveryTimeout, [&] { return delivered.count(options.changes) > 0 || end.has_value(); });
  }
  const double follow_seconds = std::chrono::duration<double>(Clock::now() - follow_start).count();
  const double cpu_follow = cpu_seconds(RUSAGE_SELF) - cpu_before;
  const double rss_followed = rss_kib();

  say(to, "stop");
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kChildExitTimeout, [&] { return end.has_value(); });
  }
  const auto child_end = Clock::now() + kChildExitTimeout;
  int child_status = 0;
  while (::waitpid(child, &child_status, WNOHANG) == 0) {
    if (Clock::now() > child_end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &child_status, 0);
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::close(to);
  reader.join();
  hub.reset();
  std::error_code ignored;
  std::filesystem::remove_all(settings_dir, ignored);

  std::vector<double> latencies;
  int missed = 0;
  for (int n = 1; n <= options.changes; ++n) {
    const auto it = delivered.find(n);
    if (it == delivered.end()) {
      ++missed;
      continue;
    }
    latencies.push_back(static_cast<double>(it->second - ns_of(published[static_cast<std::size_t>(n)])) / 1e6);
  }
  const std::size_t ready = joined ? joined->first : 0;
  std::printf("phones: %zu of %zu joined in %.1f s (hub counts %s sala)\n", ready, options.phones,
              joined ? static_cast<double>(joined->second) / 1000.0 : 0.0,
              joined_status["connected"]["sala"].dump().c_str());
  std::string lost_count = "?", phones_cpu = "?", first_loss;
  if (end) {
    std::istringstream fields(*end);
    fields >> lost_count >> phones_cpu;
    std::getline(fields, first_loss);
    const auto text = first_loss.find_first_not_of(' ');
    first_loss = text == std::string::npos ? std::string() : first_loss.substr(text);
  }
  std::printf("phones lost: %s%s\n", lost_count.c_str(),
              first_loss.empty() ? "" : (" (first:" + first_loss + ")").c_str());
  const double p50 = percentile(latencies, 50), p99 = percentile(latencies, 99);
  std::printf(
      "publish to the last phone's receipt, %zu changes every %d ms: p50 %.2f ms, p99 %.2f ms, max %.2f ms;"
      " %d not delivered to every phone\n",
      latencies.size(), options.interval_ms, p50, p99, percentile(latencies, 100), missed);
  std::printf("reference, goal p99 < %.0f ms: ratio %.2f\n", kGoalP99Ms, p99 / kGoalP99Ms);
  std::printf(
      "program's memory: %.1f MiB idle, %.1f MiB with the phones, %.1f MiB after following: %.1f KiB per phone\n",
      rss_idle / 1024.0, rss_joined / 1024.0, rss_followed / 1024.0,
      ready ? (rss_joined - rss_idle) / static_cast<double>(ready) : 0.0);
  std::printf(
      "program's CPU while the phones follow: %.1f %% of one core (%.2f s in %.1f s); the phones' process, joining "
      "included: %s s\n",
      100.0 * cpu_follow / follow_seconds, cpu_follow, follow_seconds, phones_cpu.c_str());
  return 0;
}
