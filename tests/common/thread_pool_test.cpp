#include "common/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>

#include "support/gate.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::Gate;  // opened once by the test; waiting jobs give up after a minute

TEST(RunOnBlockingPool, ReturnsTheJobsValueOrItsFailure) {
  BlockingPool pool(2, 1s);
  EXPECT_EQ(run_on_blocking_pool([] { return 41 + 1; }, pool), Result<int>(42));

  int touched = 0;
  EXPECT_TRUE(run_on_blocking_pool([&] { touched = 1; }, pool).has_value());
  EXPECT_EQ(touched, 1);

  auto thrown = run_on_blocking_pool([]() -> int { throw std::runtime_error("codec broke"); }, pool);
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "codec broke");

  auto odd = run_on_blocking_pool([] { throw 7; }, pool);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "the job ended with an unknown exception");
}

TEST(RunOnBlockingPool, RunsOffTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  auto where = run_on_blocking_pool([] { return std::this_thread::get_id(); });
  ASSERT_TRUE(where);
  EXPECT_NE(*where, caller);
}

TEST(BlockingPool, GrowsOnDemandUpToItsCapThenQueues) {
  BlockingPool pool(2, 1h);
  EXPECT_EQ(pool.thread_count(), 0u);  // nothing started before it is needed
  Gate gate;
  std::latch both_running(2);
  std::atomic<int> done{0};
  std::latch all_done(3);
  for (int i = 0; i < 3; ++i)
    pool.submit([&, i] {
      if (i < 2) both_running.count_down();
      gate.wait();
      ++done;
      all_done.count_down();
    });
  both_running.wait();  // two jobs run at once...
  EXPECT_EQ(pool.thread_count(), 2u);  // ...and the third waits instead of a third thread
  EXPECT_EQ(done, 0);
  gate.open();
  all_done.wait();
  EXPECT_EQ(done, 3);
}

TEST(BlockingPool, IdleThreadsExit) {
  BlockingPool pool(4, 0ms);
  ASSERT_TRUE(run_on_blocking_pool([] { return 1; }, pool));
  // With no idle allowance the thread ends as soon as the queue is empty.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pool.thread_count() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(pool.thread_count(), 0u);
  // And a later job starts a thread again.
  EXPECT_EQ(run_on_blocking_pool([] { return 2; }, pool), Result<int>(2));
}

TEST(Pools, RunJobsStillQueuedWhenDestroyed) {
  // A queued job may carry a call that must still be answered.
  std::atomic<int> ran{0};
  {
    WorkerPool workers(1);
    BlockingPool blocking(1, 1h);
    Gate gate;
    workers.submit([&] { gate.wait(); });
    blocking.submit([&] { gate.wait(); });
    for (int i = 0; i < 3; ++i) {
      workers.submit([&] { ++ran; });
      blocking.submit([&] { ++ran; });
    }
    gate.open();
  }
  EXPECT_EQ(ran, 6);
}

TEST(WorkerPool, AThrowingJobDoesNotStopItsThread) {
  std::latch done(1);
  {
    WorkerPool pool(1);
    pool.submit([] { throw std::runtime_error("task fault"); });
    pool.submit([&] { done.count_down(); });
    done.wait();
  }
  SUCCEED();
}

}  // namespace
}  // namespace quorvel
