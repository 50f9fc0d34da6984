// The pool that runs commands and blocking file work: tasks run, a full queue refuses
// more instead of growing, and the pool takes tasks again once its threads catch up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "commands/thread_pool.h"

namespace {

using cantorio::PoolFull;
using cantorio::ThreadPool;

TEST(ThreadPool, AFullQueueRefusesMoreAndTakesTasksAgainOnceItDrains) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_started;
  std::atomic<int> ran{0};
  {
    ThreadPool pool(1, 2);
    pool.post([&] {
      first_started.set_value();
      released.wait();
      ++ran;
    });
    // The one thread is busy: the next two wait in the queue, the third is refused.
    ASSERT_EQ(first_started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pool.post([&] { ++ran; });
    pool.post([&] { ++ran; });
    EXPECT_THROW(pool.post([&] { ran += 100; }), PoolFull);

    release.set_value();
    std::promise<void> later;
    auto later_done = later.get_future();
    for (int tries = 0;; ++tries) {
      try {
        pool.post([&] { later.set_value(); });
        break;
      } catch (const PoolFull&) {
        ASSERT_LT(tries, 1000) << "the queue never drained";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    EXPECT_EQ(later_done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  // The destructor ran what was queued; the refused task never ran.
  EXPECT_EQ(ran.load(), 3);
}

TEST(ThreadPool, ATaskThatThrowsLeavesThePoolRunning) {
  ThreadPool pool(1);
  pool.post([] { throw std::runtime_error("boom"); });
  std::promise<void> next;
  auto done = next.get_future();
  pool.post([&] { next.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
