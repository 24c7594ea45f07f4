/*
 * Tests the dispatcher that runs a named call against a table of command entries, each with a
 * name, a mode, a body and sometimes an at-hand check. Each test wraps a recorded reply in a call,
 * passes it to invoke_handler and reads the ReplyLog to see whether, how often, with what body or
 * refusal sentence and on which thread the call was answered. Every call in the fixture shares one
 * Shared and one Ports. Sync bodies answer before invoke_handler returns, while Async, AsyncPool
 * and AsyncOrdered answer later from another thread, so those tests wait on the log and use a Gate
 * to hold bodies where queueing can be seen.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/thread_pool.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "support/gate.hpp"

namespace quorvel {
namespace {

using testing::bytes_call;
using testing::Gate;  // waits at most a minute, so a fault cannot hang
using testing::json_call;
using testing::recording_reply;

class DispatcherTest : public ::testing::Test {
 protected:
  // channel_ is declared before shared_, so member initialization builds the channel first and
  // channel_.first is ready when shared_ takes it; the receiver half stays in the fixture.
  DispatcherTest() : channel_(MediaChannel::make()), shared_(channel_.first, std::chrono::steady_clock::now()) {
    // Bodies that emit events reach ports_.events, so it holds a recorder instead of being left
    // empty.
    ports_.events = std::make_shared<testing::RecordingEventSink>();
  }

  // Runs one call with `table` and returns the log of its answers.
  std::shared_ptr<testing::ReplyLog> call(const std::vector<CommandSpec>& table, const std::string& name,
                                          std::string_view args, bool* handled = nullptr) {
    // The reply handle moves into the call, so answering is the dispatcher's job, while the test
    // keeps only the log that records what arrives.
    auto [reply, log] = recording_reply();
    CommandCall c = json_call(name, args, std::move(reply));
    // Each call gets a fresh dispatcher that is destroyed when call() returns, so async answers
    // can land after it is gone; tests read them through the log.
    Dispatcher dispatcher(shared_, ports_, table);
    const bool h = dispatcher.invoke_handler(c);
    if (handled) *handled = h;
    return log;
  }

  std::pair<MediaChannel::Sender, MediaChannel::Receiver> channel_;
  Shared shared_;
  Ports ports_;
};

// The extra key in the arguments is never read and does not stop the call.
TEST_F(DispatcherTest, SyncCommandAnswersInPlaceOnTheCallingThread) {
  const std::vector<CommandSpec> table = {
      {"set_hit_rect", CommandMode::Sync, [](const CommandArgs& a, CommandContext& ctx) -> CommandResult {
         const double w = a.number("width");
         const double h = a.number("height");
         ctx.shared.hit_size.set({w, h});
         return Reply::null();
       }}};
  bool handled = false;
  auto log = call(table, "set_hit_rect", R"({"width":10,"height":40,"extra":1})", &handled);
  EXPECT_TRUE(handled);
  // The count is checked before any wait, so this only passes if the answer was given during
  // invoke_handler.
  ASSERT_EQ(log->count(), 1u);  // answered before invoke_handler returned
  const auto a = log->wait();
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.reply.body, "null");
  EXPECT_EQ(a.thread, std::this_thread::get_id());
  EXPECT_EQ(shared_.hit_size.get().width, 10.0);
}

TEST_F(DispatcherTest, FirstBadArgumentRejectsBeforeTheBodyAndLaterOnesAreNotRead) {
  std::atomic<bool> ran{false};
  const std::vector<CommandSpec> table = {
      {"set_hit_rect", CommandMode::Sync, [&](const CommandArgs& a, CommandContext&) -> CommandResult {
         a.number("width");
         a.number("height");
         ran = true;
         return Reply::null();
       }}};
  auto log = call(table, "set_hit_rect", R"({"width":"10","height":"also bad"})");
  const auto a = log->wait();
  EXPECT_FALSE(a.resolved);
  // A refusal names the key and the command, followed by the parse detail; "height" is also bad
  // but only the first failure is reported.
  EXPECT_EQ(a.sentence, "invalid args `width` for command `set_hit_rect`: invalid type: string \"10\", expected f64");
  EXPECT_FALSE(ran);

  // A missing key keeps the same prefix with a different detail.
  log = call(table, "set_hit_rect", R"({"height":40})");
  EXPECT_EQ(log->wait().sentence,
            "invalid args `width` for command `set_hit_rect`: command set_hit_rect missing required key width");
  EXPECT_EQ(log->count(), 1u);
}

TEST_F(DispatcherTest, UnknownNamesAreLeftToTheShellUntouched) {
  const std::vector<CommandSpec> table = {
      {"set_hit_rect", CommandMode::Sync, [](const CommandArgs&, CommandContext&) -> CommandResult {
         return Reply::null();
       }}};
  Dispatcher dispatcher(shared_, ports_, table);
  // Near misses (a trailing space, other case, a prefix, empty, a plugin-style name) all fall
  // through, so matching is exact.
  for (const char* name : {"set_hit_rect ", "Set_Hit_Rect", "set_hit", "", "plugin:event|listen"}) {
    auto [reply, log] = recording_reply();
    CommandCall c = json_call(name, R"({"width":1})", std::move(reply));
    // Returning false leaves the reply handle and arguments in place and writes nothing to the
    // log, so the shell can still answer the call itself.
    EXPECT_FALSE(dispatcher.invoke_handler(c)) << name;
    EXPECT_NE(c.reply, nullptr) << "the shell still needs the reply handle";
    EXPECT_EQ(c.args->at("width"), 1);
    EXPECT_EQ(log->count(), 0u);
  }
  // The not-found text keeps the name exactly as given, so the trailing space shows up as a double
  // space.
  EXPECT_EQ(command_not_found("set_hit_rect "), "Command set_hit_rect  not found");
  EXPECT_EQ(command_not_found("Set_Hit_Rect"), "Command Set_Hit_Rect not found");
}

TEST_F(DispatcherTest, RepliesAreWrittenByKind) {
  const std::vector<CommandSpec> table = {
      {"stats", CommandMode::Sync,
       [](const CommandArgs&, CommandContext&) -> CommandResult {
         Json record;
         record["cpu"] = json_f32(std::nanf(""));
         record["cpuTemp"] = nullptr;
         record["ram"] = std::numeric_limits<double>::infinity();
         record["disk"] = 1.0;
         return Reply::json(record);
       }},
      {"fetch", CommandMode::Sync,
       [](const CommandArgs&, CommandContext&) -> CommandResult { return Reply::bytes(std::string("\0\x01", 2)); }},
      {"add_source", CommandMode::Sync,
       [](const CommandArgs&, CommandContext&) -> CommandResult { return fail("That calendar is already added."); }},
  };
  auto a = call(table, "stats", "{}")->wait();
  EXPECT_TRUE(a.resolved);
  // Keys keep insertion order and 1.0 keeps its decimal point.
  EXPECT_EQ(a.reply.body, R"({"cpu":null,"cpuTemp":null,"ram":null,"disk":1.0})");

  a = call(table, "fetch", "{}")->wait();
  EXPECT_EQ(a.reply.kind, Reply::Kind::Bytes);
  EXPECT_EQ(a.reply.body, std::string("\0\x01", 2));

  a = call(table, "add_source", "{}")->wait();
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.sentence, "That calendar is already added.");
}

// A bytes payload has no keys: a body that reads none runs, and one that asks for "pid" is
// refused.
TEST_F(DispatcherTest, BytesPayloadRunsArgumentlessCommandsAndRefusesOthers) {
  const std::vector<CommandSpec> table = {
      {"system_stats", CommandMode::Sync,
       [](const CommandArgs&, CommandContext&) -> CommandResult { return Reply::boolean(true); }},
      {"end_app", CommandMode::Sync,
       [](const CommandArgs& a, CommandContext&) -> CommandResult { return Reply::json(a.count("pid")); }},
  };
  Dispatcher dispatcher(shared_, ports_, table);
  auto [r1, log1] = recording_reply();
  CommandCall c1 = bytes_call("system_stats", std::move(r1));
  EXPECT_TRUE(dispatcher.invoke_handler(c1));
  EXPECT_EQ(log1->wait().reply.body, "true");

  auto [r2, log2] = recording_reply();
  CommandCall c2 = bytes_call("end_app", std::move(r2));
  // The refused call still counts as handled, because the dispatcher answered it.
  EXPECT_TRUE(dispatcher.invoke_handler(c2));
  EXPECT_EQ(log2->wait().sentence,
            "invalid args `pid` for command `end_app`: command end_app expected a value for key pid but the IPC call "
            "used a bytes payload");
}

// Both a std::exception and a thrown int become the same generic sentence, without the exception's
// text, answered exactly once in each of the four modes.
TEST_F(DispatcherTest, ThrowingBodiesAreRejectedOnceInEveryMode) {
  for (CommandMode mode : {CommandMode::Sync, CommandMode::Async, CommandMode::AsyncPool, CommandMode::AsyncOrdered}) {
    const std::vector<CommandSpec> table = {
        {"boom", mode, [](const CommandArgs&, CommandContext&) -> CommandResult { throw std::runtime_error("x"); }},
        {"odd", mode, [](const CommandArgs&, CommandContext&) -> CommandResult { throw 42; }},
    };
    for (const char* name : {"boom", "odd"}) {
      auto log = call(table, name, "{}");
      const auto a = log->wait();
      EXPECT_FALSE(a.resolved);
      EXPECT_EQ(a.sentence, std::string("Command ") + name + " failed.");
      EXPECT_EQ(log->count(), 1u);
    }
  }
}

TEST_F(DispatcherTest, AsyncCommandReturnsAtOnceAndAnswersFromItsTask) {
  Gate gate;
  const std::vector<CommandSpec> table = {
      {"check_update", CommandMode::Async, [&](const CommandArgs&, CommandContext&) -> CommandResult {
         // Gate::wait gives false only after its time limit, so a gate that never opens ends the
         // body with a failure instead of hanging it.
         if (!gate.wait()) return fail("gate never opened");
         return Reply::json("0.2.0");
       }}};
  bool handled = false;
  auto log = call(table, "check_update", "{}", &handled);
  EXPECT_TRUE(handled);
  // No answer has been logged although invoke_handler has already returned, which proves the body
  // runs apart from the caller.
  EXPECT_EQ(log->count(), 0u);  // the body is still waiting at the gate
  gate.open();
  const auto a = log->wait();
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.reply.body, "\"0.2.0\"");
  EXPECT_NE(a.thread, std::this_thread::get_id());
}

// A poll of a reading kept in memory that may not be in yet: answered in place while it is at
// hand, from the blocking pool while the body may still wait for it.
TEST_F(DispatcherTest, APollRunsInPlaceOnlyWhileItsReadingIsAtHand) {
  // The fourth entry field is the at-hand check: true answers on the calling thread even in
  // AsyncPool mode, and false moves the body off it.
  for (const bool at_hand : {true, false}) {
    const std::vector<CommandSpec> table = {
        {"mic_muted", CommandMode::AsyncPool,
         [](const CommandArgs&, CommandContext&) -> CommandResult { return Reply::boolean(true); },
         [at_hand](CommandContext&) { return at_hand; }}};
    auto log = call(table, "mic_muted", "{}");
    const auto a = log->wait();
    EXPECT_EQ(a.reply.body, "true");
    EXPECT_EQ(a.thread == std::this_thread::get_id(), at_hand) << "at hand: " << at_hand;
  }
}

TEST_F(DispatcherTest, AsyncTaskKeepsItsPortsWhenTheCallersPortsAreGone) {
  // The shell quits while a task still runs: the ports the dispatcher was built with are gone by
  // the time the body reaches for them.
  Gate gate;
  // The test keeps its own reference to the sink, so the recorder outlives the Ports object that
  // is destroyed below.
  auto sink = std::make_shared<testing::RecordingEventSink>();
  const std::vector<CommandSpec> table = {
      {"fetch_weather", CommandMode::AsyncPool, [&](const CommandArgs&, CommandContext& ctx) -> CommandResult {
         if (!gate.wait()) return fail("gate never opened");
         (void)ctx.ports.events->emit("weather-late", Json(true));
         return Reply::null();
       }}};
  auto [reply, log] = recording_reply();
  {
    // The Ports are destroyed at the end of this block, before the gate opens, so the body's emit
    // only works if the task holds its own events handle.
    auto ports = std::make_unique<Ports>();
    ports->events = sink;
    Dispatcher dispatcher(shared_, *ports, table);
    CommandCall c = json_call("fetch_weather", "{}", std::move(reply));
    ASSERT_TRUE(dispatcher.invoke_handler(c));
  }
  gate.open();
  EXPECT_TRUE(log->wait().resolved);
  EXPECT_EQ(sink->payloads("weather-late"), std::vector<std::string>{"true"});
}

TEST_F(DispatcherTest, AsyncArgumentRefusalIsAnsweredFromTheTaskWithoutRunningTheBody) {
  std::atomic<int> bodies{0};
  // Both async modes are covered; `bodies` is shared across them and must still be zero at the
  // end.
  for (CommandMode mode : {CommandMode::Async, CommandMode::AsyncPool}) {
    const std::vector<CommandSpec> table = {
        {"fetch_weather", mode, [&](const CommandArgs& a, CommandContext&) -> CommandResult {
           a.opt_number("lat");
           a.opt_number("lon");
           a.opt_text("city");
           ++bodies;
           return Reply::null();
         }}};
    // opt_number still refuses a value of the wrong type; only a missing key would be accepted,
    // and the "city" read is never reached.
    auto log = call(table, "fetch_weather", R"({"lat":"x","lon":1})");
    const auto a = log->wait();
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.sentence,
              "invalid args `lat` for command `fetch_weather`: invalid type: string \"x\", expected f64");
    // Even the refusal comes from the task thread, not from the caller.
    EXPECT_NE(a.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(bodies, 0);
}

TEST_F(DispatcherTest, TwoAsyncCallsOfOneCommandRunSideBySide) {
  // Each body waits until both have started: only calls that really run at the same time meet.
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  const std::vector<CommandSpec> table = {
      {"fetch_weather", CommandMode::Async, [&](const CommandArgs& a, CommandContext&) -> CommandResult {
         std::unique_lock lock(m);
         ++started;
         cv.notify_all();
         // Each body waits up to 60 s for the other to start; if the calls ran one after the
         // other, the first would time out and report met as false.
         const bool met = cv.wait_for(lock, std::chrono::seconds(60), [&] { return started >= 2; });
         return Reply::json(Json{{"city", a.text("city")}, {"met", met}});
       }}};
  auto first = call(table, "fetch_weather", R"({"city":"Oslo"})");
  auto second = call(table, "fetch_weather", R"({"city":"Rome"})");
  EXPECT_EQ(first->wait().reply.body, R"({"city":"Oslo","met":true})");
  EXPECT_EQ(second->wait().reply.body, R"({"city":"Rome","met":true})");
  EXPECT_EQ(first->count(), 1u);
  EXPECT_EQ(second->count(), 1u);
}

TEST_F(DispatcherTest, OrderedCommandsRunOneAtATimeInCallOrder) {
  // The first call holds the lane at a gate while the others queue behind it, as a slider drag
  // does behind a stalled sound server; the level that was set last must be the one that stays.
  Gate gate;
  std::mutex m;
  std::vector<int> order;
  int running = 0;
  bool overlapped = false;
  const std::vector<CommandSpec> table = {
      {"set_system_volume", CommandMode::AsyncOrdered, [&](const CommandArgs& a, CommandContext&) -> CommandResult {
         const int level = static_cast<int>(a.count("level"));
         {
           std::lock_guard lock(m);
           // `overlapped` stays true once any body starts while another is still running.
           overlapped = overlapped || running > 0;
           ++running;
         }
         // Only level 0 stops at the gate, holding the lane while the other 20 calls queue behind
         // it.
         if (level == 0) gate.wait();
         std::lock_guard lock(m);
         order.push_back(level);
         --running;
         return Reply::boolean(true);
       }}};
  // One dispatcher serves all 21 calls, so the order being checked is the order of calls through
  // this dispatcher.
  Dispatcher dispatcher(shared_, ports_, table);
  const auto set_level = [&](int level) {
    auto [reply, log] = recording_reply();
    CommandCall c = json_call("set_system_volume", "{\"level\":" + std::to_string(level) + "}", std::move(reply));
    EXPECT_TRUE(dispatcher.invoke_handler(c));
    return log;
  };
  std::vector<std::shared_ptr<testing::ReplyLog>> logs;
  for (int level = 0; level <= 20; ++level) logs.push_back(set_level(level));
  // The last call has no answer yet, which proves it is waiting behind the held first call.
  EXPECT_EQ(logs.back()->count(), 0u) << "queued behind the first";
  gate.open();
  for (const auto& log : logs) EXPECT_TRUE(log->wait().resolved);
  // The expected order is 0, 1, ..., 20, which is the order of the calls.
  std::vector<int> expected(21);
  for (int i = 0; i <= 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(overlapped);

  // An idle lane starts again for the next call.
  EXPECT_TRUE(set_level(7)->wait().resolved);
  EXPECT_EQ(order.back(), 7);
}

TEST_F(DispatcherTest, BlockingCommandsLeaveTheWorkersFree) {
  // Park as many blocking commands as there are workers; an async command must still get through.
  Gate gate;
  const std::vector<CommandSpec> table = {
      {"pick_files", CommandMode::AsyncPool,
       [&](const CommandArgs&, CommandContext&) -> CommandResult {
         gate.wait();
         return Reply::json(Json::array());
       }},
      {"exchange_rates", CommandMode::Async,
       [](const CommandArgs&, CommandContext&) -> CommandResult { return Reply::boolean(true); }},
  };
  std::vector<std::shared_ptr<testing::ReplyLog>> parked;
  // As many pick_files calls as worker_pool() has workers are parked at the gate.
  for (std::size_t i = 0; i < worker_pool().size(); ++i) parked.push_back(call(table, "pick_files", "{}"));
  auto quick = call(table, "exchange_rates", "{}");
  // exchange_rates answers while they are held, which shows that AsyncPool bodies do not use up
  // the workers an Async call needs.
  const auto a = quick->wait();
  EXPECT_TRUE(a.resolved);
  // The parked calls still have no answer, so they really were blocking when the quick call got
  // through.
  for (const auto& log : parked) EXPECT_EQ(log->count(), 0u);
  gate.open();
  for (const auto& log : parked) EXPECT_EQ(log->wait().reply.body, "[]");
}

}  // namespace
}  // namespace quorvel
