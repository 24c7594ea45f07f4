#include "app/dispatcher.hpp"

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

#include "common/thread_pool.hpp"

namespace quorvel {
namespace {

// Decodes and runs one command and answers its call, exactly once whatever the body does: an
// argument refusal and a failure sentence reject; an escaped exception rejects with a sentence of
// our own so that the page's promise never stays pending.
void run_and_answer(const CommandBody& body, CommandCall& call, Shared& shared, Ports& ports) {
  CommandResult result = [&]() -> CommandResult {
    try {
      const CommandArgs args(call.name, call.args ? &*call.args : nullptr);
      CommandContext context{shared, ports};
      return body(args, context);
    } catch (const ArgError& refusal) {
      return fail(refusal.sentence);
    } catch (...) {
      std::fprintf(stderr, "quorvel: command %s threw: %s\n", call.name.c_str(),
                   describe_exception(std::current_exception()).c_str());
      return fail("Command " + call.name + " failed.");
    }
  }();
  if (!call.reply) return;
  if (result)
    call.reply->resolve(std::move(*result));
  else
    call.reply->reject(std::move(result.error()));
}

void reject_unstarted(CommandCall& call) {
  std::fprintf(stderr, "quorvel: cannot start command %s: %s\n", call.name.c_str(),
               describe_exception(std::current_exception()).c_str());
  if (call.reply) call.reply->reject("Command " + call.name + " failed.");
}

}  // namespace

// The queue of AsyncOrdered calls. One drain at a time runs them in call order on the blocking
// pool; it is started when the first call arrives at an idle lane and ends when the queue is empty.
class OrderedLane : public std::enable_shared_from_this<OrderedLane> {
 public:
  struct Entry {
    Job run;
    std::shared_ptr<CommandCall> call;
  };

  void push(Entry entry) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(entry));
      if (draining_) return;
      draining_ = true;
    }
    Job drain = [lane = shared_from_this()] {
      try {
        blocking_pool().submit([lane] { lane->drain(); });
      } catch (...) {
        lane->abandon();
      }
    };
    try {
      worker_pool().submit(std::move(drain));
    } catch (...) {
      abandon();
    }
  }

 private:
  void drain() {
    for (;;) {
      Entry next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          draining_ = false;
          return;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next.run();
    }
  }

  // No thread could take the drain: every queued call is answered with a refusal.
  void abandon() {
    std::deque<Entry> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queue_);
      draining_ = false;
    }
    for (Entry& entry : dropped) reject_unstarted(*entry.call);
  }

  std::mutex mutex_;
  std::deque<Entry> queue_;
  bool draining_ = false;
};

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(Shared& shared, Ports& ports, const std::vector<CommandSpec>& table)
    : shared_(shared), ports_(ports), table_(table), ordered_(std::make_shared<OrderedLane>()) {}

bool Dispatcher::invoke_handler(CommandCall& call) {
  const CommandSpec* spec = nullptr;
  for (const auto& candidate : table_) {
    if (candidate.name == call.name) {
      spec = &candidate;
      break;
    }
  }
  if (spec == nullptr) return false;

  CommandContext context{shared_, ports_};
  if (spec->mode == CommandMode::Sync || (spec->in_place && spec->in_place(context))) {
    run_and_answer(spec->body, call, shared_, ports_);
    return true;
  }

  // The task owns the call from here on. The body and the ports are copied in so the task does
  // not depend on the table or the caller's ports outliving it (a task may still be running when
  // the shell quits). A blocking command runs whole (decoding included) on the blocking pool, so
  // it never holds a worker while it waits.
  auto pending = std::make_shared<CommandCall>(std::move(call));
  Job task = [body = spec->body, pending, &shared = shared_, ports = ports_]() mutable {
    run_and_answer(body, *pending, shared, ports);
  };
  if (spec->mode == CommandMode::AsyncOrdered) {
    ordered_->push({std::move(task), pending});
    return true;
  }
  // A blocking command is handed to the blocking pool by a worker, not here: the pool may have to
  // start a thread for it, and on a loaded machine that can hold the caller (the main thread) for
  // a hundred milliseconds and more.
  if (spec->mode == CommandMode::AsyncPool) {
    task = [task = std::move(task), pending]() mutable {
      try {
        blocking_pool().submit(std::move(task));
      } catch (...) {
        reject_unstarted(*pending);
      }
    };
  }
  try {
    worker_pool().submit(std::move(task));
  } catch (...) {
    // No thread could take the task, so it never ran: answer here instead.
    reject_unstarted(*pending);
  }
  return true;
}

}  // namespace quorvel
