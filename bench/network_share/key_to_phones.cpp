// The key-to-phones benchmark's timer: PHONES simulated phones follow the running program's
// network share while this program presses real keys (XTest) in the operator's window, and
// times each press to the moment the last phone holds the state it caused, and to the
// projector's first changed pixel (the audience window's X damage, confirmed against its
// pixels before the press). Both on this machine's monotonic clock, from the moment the
// key event leaves for the X server. Prints one line per press and the medians; the
// caller prints them beside the references. Never fails on a figure.
//
//   cantorio-bench-key-to-phones --port P --operator WINDOW --projector WINDOW
//                                [--phones 100] [--presses 40] [--keys Right,Left]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "phone_swarm.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A press whose effects have not all come by then is counted as missed.
constexpr auto kPressBound = 3s;
// The program is left alone this long between presses: no phone hears anything more.
constexpr auto kQuiet = 250ms;
constexpr auto kJoinBound = 60s;

struct Options {
  std::uint16_t port = 0;
  unsigned long operator_window = 0;
  unsigned long projector_window = 0;
  std::size_t phones = 100;
  int presses = 40;
  std::vector<std::string> keys{"Right", "Left"};
};

// The command line's flags, each with what it sets.
using Setter = void (*)(Options&, const std::string&);
const std::map<std::string, Setter, std::less<>> kFlags{
    {"--port", [](Options& o, const std::string& v) { o.port = static_cast<std::uint16_t>(std::stoul(v)); }},
    {"--operator", [](Options& o, const std::string& v) { o.operator_window = std::stoul(v, nullptr, 0); }},
    {"--projector", [](Options& o, const std::string& v) { o.projector_window = std::stoul(v, nullptr, 0); }},
    {"--phones", [](Options& o, const std::string& v) { o.phones = std::stoul(v); }},
    {"--presses", [](Options& o, const std::string& v) { o.presses = std::stoi(v); }},
    {"--keys",
     [](Options& o, const std::string& v) {
       o.keys.clear();
       std::stringstream list(v);
       for (std::string k; std::getline(list, k, ',');) o.keys.push_back(k);
     }},
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  if (argc % 2 != 1) return std::nullopt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const auto flag = kFlags.find(std::string_view(argv[i]));
    if (flag == kFlags.end()) return std::nullopt;
    try {
      flag->second(o, argv[i + 1]);
    } catch (const std::exception&) {  // not a number
      return std::nullopt;
    }
  }
  if (!o.port || !o.operator_window || !o.projector_window || o.keys.empty() || o.phones == 0) return std::nullopt;
  return o;
}

// What the phones have heard: per phone, the last publish and when it first came.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int64_t> last;
  std::vector<Clock::time_point> since;
  Clock::time_point latest{};
  std::size_t ready = 0;
  std::size_t lost = 0;
};

// The projector window's damage, read on a thread of its own with its own connection.
class ProjectorWatch {
 public:
  ProjectorWatch(const char* display, Window window) : window_(window) {
    dpy_ = XOpenDisplay(display);
    if (!dpy_) return;
    int error_base = 0;
    if (!XDamageQueryExtension(dpy_, &event_base_, &error_base)) return;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, window_, &a)) return;
    width_ = a.width;
    height_ = a.height;
    damage_ = XDamageCreate(dpy_, window_, XDamageReportRawRectangles);
    XSync(dpy_, False);
    ok_ = true;
  }
  ~ProjectorWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return ok_; }

  // The window's pixels now: what a change is told from.
  void take_baseline() {
    std::lock_guard lock(mutex_);
    if (baseline_) XDestroyImage(baseline_);
    baseline_ = XGetImage(dpy_, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
    changed_.reset();
    armed_ = true;
  }
  std::optional<Clock::time_point> changed() {
    std::lock_guard lock(mutex_);
    return changed_;
  }
  void start() {
    thread_ = std::thread([this] { run(); });
  }

 private:
  void run() {
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
      {
        std::lock_guard lock(mutex_);
        while (XPending(dpy_)) {
          XEvent e;
          XNextEvent(dpy_, &e);
          const auto at = Clock::now();
          if (e.type != event_base_ + XDamageNotify) continue;
          const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
          if (armed_ && !changed_ && differs(d.area)) changed_ = at;
        }
      }
      poll(&fd, 1, 5);
    }
  }
  // Whether the damaged area's pixels differ from the baseline's.
  bool differs(const XRectangle& r) {
    if (!baseline_) return true;
    const int x = std::clamp<int>(r.x, 0, width_), y = std::clamp<int>(r.y, 0, height_);
    const int w = std::min<int>(r.width, width_ - x), h = std::min<int>(r.height, height_ - y);
    if (w <= 0 || h <= 0) return false;
    XImage* now = XGetImage(dpy_, window_, x, y, w, h, AllPlanes, ZPixmap);
    if (!now) return false;
    bool different = false;
    for (int j = 0; j < h && !different; ++j) {
      for (int i = 0; i < w; ++i) {
        if (XGetPixel(now, i, j) != XGetPixel(baseline_, x + i, y + j)) {
          different = true;
          break;
        }
      }
    }
    XDestroyImage(now);
    return different;
  }

  Display* dpy_ = nullptr;
  Window window_;
  int event_base_ = 0;
  int width_ = 0, height_ = 0;
  Damage damage_ = 0;
  bool ok_ = false;
  std::mutex mutex_;
  XImage* baseline_ = nullptr;
  bool armed_ = false;
  std::optional<Clock::time_point> changed_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> xs) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

int run(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: cantorio-bench-key-to-phones --port P --operator WINDOW --projector WINDOW [--phones N] "
                 "[--presses N] [--keys K1,K2]\n");
    return 2;
  }
  const Options& o = *options;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  ProjectorWatch projector(nullptr, o.projector_window);
  if (!projector.ok()) {
    std::fprintf(stderr, "the projector window cannot be watched (XDamage)\n");
    return 1;
  }
  projector.start();

  Heard heard;
  heard.last.assign(o.phones, -1);
  heard.since.assign(o.phones, Clock::time_point{});
  cantorio::bench::SwarmEvents events;
  events.ready = [&](std::size_t) {
    std::lock_guard lock(heard.mutex);
    ++heard.ready;
    heard.changed.notify_all();
  };
  events.state = [&](std::size_t phone, std::int64_t n, Clock::time_point at) {
    std::lock_guard lock(heard.mutex);
    if (heard.last[phone] != n) {
      heard.last[phone] = n;
      heard.since[phone] = at;
    }
    heard.latest = std::max(heard.latest, at);
    heard.changed.notify_all();
  };
  events.lost = [&](std::size_t phone, const std::string& what) {
    std::lock_guard lock(heard.mutex);
    ++heard.lost;
    std::fprintf(stderr, "phone %zu lost: %s\n", phone, what.c_str());
    heard.changed.notify_all();
  };
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  cantorio::bench::SwarmOptions swarm_options;
  swarm_options.port = o.port;
  swarm_options.phones = o.phones;
  swarm_options.pings = 0;
  cantorio::bench::PhoneSwarm swarm(io, swarm_options, std::move(events));
  std::thread swarm_thread([&io] { io.run(); });
  swarm.start();
  {
    std::unique_lock lock(heard.mutex);
    heard.changed.wait_for(lock, kJoinBound, [&] { return heard.ready + heard.lost >= o.phones; });
    std::printf("phones following: %zu of %zu\n", heard.ready, o.phones);
  }

  // The operator's window has the focus: the keys are the presenter's.
  XSetInputFocus(dpy, o.operator_window, RevertToParent, CurrentTime);
  XSync(dpy, False);
  std::this_thread::sleep_for(300ms);

  std::vector<double> to_last, to_first, to_projector;
  int missed = 0;
  for (int press = 0; press < o.presses; ++press) {
    // Quiet first: nothing heard for a while, so every later state is this press's.
    for (auto bound = Clock::now() + 5s; Clock::now() < bound;) {
      Clock::time_point latest;
      {
        std::lock_guard lock(heard.mutex);
        latest = heard.latest;
      }
      if (Clock::now() - latest > kQuiet) break;
      std::this_thread::sleep_for(20ms);
    }
    projector.take_baseline();
    std::vector<std::int64_t> before;
    {
      std::lock_guard lock(heard.mutex);
      before = heard.last;
    }
    const std::string& name = o.keys[static_cast<std::size_t>(press) % o.keys.size()];
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(name.c_str()));
    const auto sent = Clock::now();
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);

    // Every phone that hears this press, then quiet again: the last state each holds.
    bool all = false;
    {
      std::unique_lock lock(heard.mutex);
      all = heard.changed.wait_until(lock, sent + kPressBound, [&] {
        for (std::size_t p = 0; p < o.phones; ++p) {
          if (heard.last[p] == before[p]) return false;
        }
        return true;
      });
    }
    for (auto bound = sent + kPressBound; all && Clock::now() < bound;) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard lock(heard.mutex);
      if (Clock::now() - heard.latest > kQuiet) break;
    }
    const auto seen = projector.changed();
    if (!all || !seen) {
      ++missed;
      std::printf("press %d %s: %s\n", press, name.c_str(), all ? "the projector did not change" : "a phone missed it");
      continue;
    }
    Clock::time_point first = Clock::time_point::max(), last{};
    {
      std::lock_guard lock(heard.mutex);
      for (std::size_t p = 0; p < o.phones; ++p) {
        first = std::min(first, heard.since[p]);
        last = std::max(last, heard.since[p]);
      }
    }
    to_first.push_back(ms(first - sent));
    to_last.push_back(ms(last - sent));
    to_projector.push_back(ms(*seen - sent));
    std::printf("press %d %s: first phone %.2f ms, last phone %.2f ms, projector %.2f ms\n", press, name.c_str(),
                to_first.back(), to_last.back(), to_projector.back());
    std::fflush(stdout);
  }
  std::printf("result presses=%zu missed=%d last_phone_ms=%.2f first_phone_ms=%.2f projector_ms=%.2f\n", to_last.size(),
              missed, median(to_last), median(to_first), median(to_projector));
  swarm.stop();
  work.reset();
  io.stop();
  swarm_thread.join();
  XCloseDisplay(dpy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cantorio-bench-key-to-phones: %s\n", e.what());
    return 1;
  }
}
