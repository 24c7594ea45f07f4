#pragma once
// A ReplyHandle that records every answer, for driving the dispatcher in tests.
//
//   auto [reply, log] = recording_reply();
//   CommandCall call = json_call("set_hit_rect", R"({"width":10,"height":40})", std::move(reply));
//   dispatcher.invoke_handler(call);
//   Answer a = log->wait();            // first answer; fails the test after 60 s without one
//   EXPECT_TRUE(a.resolved); EXPECT_EQ(a.reply.body, "null");
//   EXPECT_EQ(log->count(), 1u);       // answered exactly once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"

namespace quorvel::testing {

struct Answer {
  bool resolved = false;  // false: rejected
  Reply reply;            // when resolved
  std::string sentence;   // when rejected
  std::thread::id thread;  // the thread that answered
};

class ReplyLog {
 public:
  void add(Answer answer) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
    }
    changed_.notify_all();
  }
  // Waits until at least `n` answers arrived and returns the first one. A missing answer fails the
  // test and returns an empty rejection. The bound only ends a test whose answer never comes: a
  // loaded machine can take seconds for one that does.
  Answer wait(std::size_t n = 1) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() >= n; })) {
      ADD_FAILURE() << "no answer within 60 s (have " << answers_.size() << ", want " << n << ")";
      return {};
    }
    return answers_.front();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

class RecordingReply final : public ReplyHandle {
 public:
  explicit RecordingReply(std::shared_ptr<ReplyLog> log) : log_(std::move(log)) {}
  void resolve(Reply reply) override { log_->add({true, std::move(reply), {}, std::this_thread::get_id()}); }
  void reject(std::string sentence) override { log_->add({false, {}, std::move(sentence), std::this_thread::get_id()}); }

 private:
  std::shared_ptr<ReplyLog> log_;
};

inline std::pair<std::unique_ptr<ReplyHandle>, std::shared_ptr<ReplyLog>> recording_reply() {
  auto log = std::make_shared<ReplyLog>();
  return {std::make_unique<RecordingReply>(log), log};
}

// A call as the shell builds it from the page's JSON arguments (text that must parse).
inline CommandCall json_call(std::string name, std::string_view args_json, std::unique_ptr<ReplyHandle> reply) {
  return CommandCall{std::move(name), JsonIn::parse(args_json), std::move(reply)};
}

// A call that carried raw bytes instead of JSON.
inline CommandCall bytes_call(std::string name, std::unique_ptr<ReplyHandle> reply) {
  return CommandCall{std::move(name), std::nullopt, std::move(reply)};
}

// Runs one call with the page's JSON arguments through a Dispatcher over `shared` and `ports`
// with the full command table, expecting it to be handled, and returns its first answer (see
// ReplyLog::wait) while the dispatcher is still alive. `answers`, when given, receives how many
// answers had arrived by then.
inline Answer dispatch(Shared& shared, Ports& ports, const std::string& name, std::string_view args,
                       std::size_t* answers = nullptr) {
  auto [reply, log] = recording_reply();
  CommandCall c = json_call(name, args, std::move(reply));
  Dispatcher dispatcher(shared, ports);
  EXPECT_TRUE(dispatcher.invoke_handler(c)) << name;
  Answer answer = log->wait();
  if (answers) *answers = log->count();
  return answer;
}

}  // namespace quorvel::testing
