// The brightness worker's ordering, batching and backend rebuilds, over a scripted backend and a
// hand-driven clock.
#include "brightness/worker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class ManualClock final : public Clock {
 public:
  std::uint64_t unix_ms() const override { return 0; }
  std::chrono::steady_clock::time_point monotonic() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
};

// What every opened backend did, in order, and a gate that holds the next reading until opened.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  Strings log;  // "open 1", "get@1", "set@1 40"
  int opened = 0;
  std::uint32_t level = 50;
  bool gets_answer = true;
  bool sets_succeed = true;
  bool reaches = true;  // the backends find a display to read or dim
  bool hold_reads = false;
  bool reading = false;

  void add(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
    changed.notify_all();
  }
  Strings lines() {
    std::lock_guard lock(mutex);
    return log;
  }
  void release_reads() {
    std::lock_guard lock(mutex);
    hold_reads = false;
    changed.notify_all();
  }
  bool wait_reading() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return reading; });
  }
  bool wait_lines(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return log.size() >= n; });
  }
};

class ScriptedBackend final : public BrightnessSession {
 public:
  ScriptedBackend(Script& script, int id) : script_(script), id_(id) {}
  std::optional<std::uint32_t> get_brightness_percent() override {
    std::unique_lock lock(script_.mutex);
    script_.reading = true;
    script_.changed.notify_all();
    script_.changed.wait(lock, [&] { return !script_.hold_reads; });
    script_.log.push_back("get@" + std::to_string(id_));
    script_.changed.notify_all();
    if (!script_.gets_answer) return std::nullopt;
    return script_.level;
  }
  bool set_brightness_percent(std::uint32_t percent) override {
    std::lock_guard lock(script_.mutex);
    script_.log.push_back("set@" + std::to_string(id_) + " " + std::to_string(percent));
    script_.changed.notify_all();
    if (!script_.sets_succeed) return false;
    script_.level = percent;
    return true;
  }
  bool reaches_a_display() const override {
    std::lock_guard lock(script_.mutex);
    return script_.reaches;
  }

 private:
  Script& script_;
  int id_;
};

struct WorkerFixture : ::testing::Test {
  Script script;
  ManualClock clock;
  BrightnessWorker worker{[this]() -> std::unique_ptr<BrightnessSession> {
                            int id;
                            {
                              std::lock_guard lock(script.mutex);
                              id = ++script.opened;
                            }
                            script.add("open " + std::to_string(id));
                            return std::make_unique<ScriptedBackend>(script, id);
                          },
                          clock};
};

TEST_F(WorkerFixture, NothingIsOpenedBeforeTheFirstRequest) {
  EXPECT_EQ(script.lines(), Strings{});
  EXPECT_EQ(worker.query_brightness_percent(), 50u);
  EXPECT_EQ(script.lines(), (Strings{"open 1", "get@1"}));
}

TEST_F(WorkerFixture, SetsQueuedDuringAReadingAreAppliedAsOneAfterTheBatchsReadings) {
  script.hold_reads = true;
  auto first = std::async(std::launch::async, [&] { return worker.query_brightness_percent(); });
  ASSERT_TRUE(script.wait_reading());
  for (std::uint32_t p : {10u, 20u, 30u, 40u, 150u}) worker.request_set(p);
  auto second = std::async(std::launch::async, [&] { return worker.query_brightness_percent(); });
  // The second reading is queued behind the sets before the first batch's reading ends.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       worker.requests_queued() < 7 && std::chrono::steady_clock::now() < until;)
    std::this_thread::yield();
  ASSERT_EQ(worker.requests_queued(), 7u);
  script.release_reads();
  EXPECT_EQ(first.get(), 50u);
  EXPECT_EQ(second.get(), 50u) << "a reading in the same batch as a set sees the level before it";
  ASSERT_TRUE(script.wait_lines(4));
  EXPECT_EQ(script.lines(), (Strings{"open 1", "get@1", "get@1", "set@1 100"})) << "five sets, one write";
}

TEST_F(WorkerFixture, ReadingWithoutAnAnswerRebuildsTheBackendOnce) {
  script.gets_answer = false;
  EXPECT_EQ(worker.query_brightness_percent(), std::nullopt);
  EXPECT_EQ(script.lines(), (Strings{"open 1", "get@1", "open 2", "get@2"}));
}

TEST_F(WorkerFixture, AFailedSetIsRetriedOnceOnAFreshBackend) {
  script.sets_succeed = false;
  worker.request_set(60);
  ASSERT_TRUE(script.wait_lines(4));
  EXPECT_EQ(worker.query_brightness_percent(), 50u);
  EXPECT_EQ(script.lines(), (Strings{"open 1", "set@1 60", "open 2", "set@2 60", "get@2"}));
}

TEST_F(WorkerFixture, TheFirstRequestAfterMoreThan30sIsServedByANewBackend) {
  EXPECT_EQ(worker.query_brightness_percent(), 50u);
  clock.advance(30s);
  EXPECT_EQ(worker.query_brightness_percent(), 50u) << "30 s exactly does not count";
  clock.advance(1ms);
  EXPECT_EQ(worker.query_brightness_percent(), 50u);
  EXPECT_EQ(script.lines(), (Strings{"open 1", "get@1", "get@1", "open 2", "get@2"}));
}

// Nothing to read or dim (a virtual X server, monitors without DDC/CI): the Home page asks every
// 2 s, collapsed or not, and no reading may probe every bus and display again.
TEST_F(WorkerFixture, ABackendThatReachesNoDisplayIsOpenedAgainOnlyAfterMoreThan30s) {
  script.gets_answer = false;
  script.reaches = false;
  Strings expected{"open 1"};
  for (int poll = 0; poll < 15; ++poll) {
    EXPECT_EQ(worker.query_brightness_percent(), std::nullopt);
    expected.push_back("get@1");
    clock.advance(2s);
  }
  EXPECT_EQ(script.lines(), expected);

  {  // a monitor came meanwhile: the first reading after more than 30 s finds it
    std::lock_guard lock(script.mutex);
    script.gets_answer = script.reaches = true;
  }
  clock.advance(1ms);
  EXPECT_EQ(worker.query_brightness_percent(), 50u);
  expected.insert(expected.end(), {"open 2", "get@2"});
  EXPECT_EQ(script.lines(), expected);
}

TEST_F(WorkerFixture, ASetOnABackendThatReachesNoDisplayIsStillTriedOnAFreshOne) {
  script.sets_succeed = false;
  script.reaches = false;
  worker.request_set(40);
  ASSERT_TRUE(script.wait_lines(4));
  EXPECT_EQ(script.lines(), (Strings{"open 1", "set@1 40", "open 2", "set@2 40"}));
}

// The reply wait runs on the worker's clock, which stands still here unless the test moves it: a
// reading is given up only when the test says so, and the next one waits for its answer however
// slow the machine.
TEST(BrightnessWorker, AReadingNotAnsweredInTimeIsNoneAndTheNextGetsItsOwnAnswer) {
  ManualClock clock;
  std::promise<void> release, entered;
  std::shared_future<void> gate = release.get_future().share();
  // The first reading waits for the gate and answers 70; each later one answers at once, 71, 72, ...
  struct Slow final : BrightnessSession {
    Slow(std::shared_future<void> g, std::promise<void>& e) : gate(std::move(g)), entered(e) {}
    std::shared_future<void> gate;
    std::promise<void>& entered;
    std::uint32_t readings = 0;
    std::optional<std::uint32_t> get_brightness_percent() override {
      if (++readings == 1) {
        entered.set_value();
        gate.wait();
      }
      return 69 + readings;
    }
    bool set_brightness_percent(std::uint32_t) override { return true; }
    bool reaches_a_display() const override { return true; }
  };
  BrightnessWorker worker([gate, &entered] { return std::make_unique<Slow>(gate, entered); }, clock, 50ms);

  auto first = std::async(std::launch::async, [&] { return worker.query_brightness_percent(); });
  ASSERT_EQ(entered.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout) << "given up while the clock stood still";
  clock.advance(50ms);
  ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(first.get(), std::nullopt);

  release.set_value();  // the late answer, 70, comes now
  auto second = std::async(std::launch::async, [&] { return worker.query_brightness_percent(); });
  const bool answered = second.wait_for(60s) == std::future_status::ready;
  if (!answered) clock.advance(1h);  // lets the reading end, so that the test does
  ASSERT_TRUE(answered) << "no answer to the reading after a late one";
  EXPECT_EQ(second.get(), 71u) << "70 is the late answer to the reading given up";
}

}  // namespace
}  // namespace quorvel
