// Work posted to the GTK main loop from worker threads, and the window's answer to a
// renderer that keeps dying.

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/gtk/main_loop.h"
#include "shell/renderer_restarts.h"

namespace cantorio::shell {
namespace {

TEST(PostToMain, QueuedInOrderEvenWhenNobodyRunsTheLoop) {
  // As after the window closed: the main loop has ended and nobody owns its context.
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      post_to_main([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
      });
    }
  });
  worker.join();
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty()) << "nothing ran on the worker";
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const auto& id : ran_on) EXPECT_EQ(id, std::this_thread::get_id()) << "everything ran on the loop's thread";
}

TEST(RendererRestarts, ReloadsOnceThenGivesUpWhileDeathsComeQuickly) {
  using std::chrono::seconds;
  const RendererRestarts::Clock::time_point start{};
  const struct {
    seconds at;
    bool reload;
  } deaths[] = {
      {seconds(100), true},   // the first death
      {seconds(103), false},  // again, 3 s later: a loop in the making
      {seconds(110), false},  // the user pressed retry and it died again at once
      {seconds(175), true},   // a minute after the previous one: reload again
      {seconds(300), true},  {seconds(359), false},
  };
  RendererRestarts restarts;
  for (const auto& d : deaths) {
    EXPECT_EQ(restarts.reload_after_death(start + d.at), d.reload) << d.at.count() << " s";
  }
}

}  // namespace
}  // namespace cantorio::shell
