#include "app/dispatcher.hpp"

#include <cstdio>
#include <exception>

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

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(Shared& shared, Ports& ports, const std::vector<CommandSpec>& table)
    : shared_(shared), ports_(ports), table_(table) {}

bool Dispatcher::invoke_handler(CommandCall& call) {
  const CommandSpec* spec = nullptr;
  for (const auto& candidate : table_) {
    if (candidate.name == call.name) {
      spec = &candidate;
      break;
    }
  }
  if (spec == nullptr) return false;

  if (spec->mode == CommandMode::Sync) {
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
  // A blocking command is handed to the blocking pool by a worker, not here: the pool may have to
  // start a thread for it, and on a loaded machine that can hold the caller (the main thread) for
  // a hundred milliseconds and more.
  if (spec->mode == CommandMode::AsyncPool) {
    task = [task = std::move(task), pending]() mutable {
      try {
        blocking_pool().submit(std::move(task));
      } catch (...) {
        std::fprintf(stderr, "quorvel: cannot start command %s: %s\n", pending->name.c_str(),
                     describe_exception(std::current_exception()).c_str());
        if (pending->reply) pending->reply->reject("Command " + pending->name + " failed.");
      }
    };
  }
  try {
    worker_pool().submit(std::move(task));
  } catch (...) {
    // No thread could take the task, so it never ran: answer here instead.
    std::fprintf(stderr, "quorvel: cannot start command %s: %s\n", pending->name.c_str(),
                 describe_exception(std::current_exception()).c_str());
    if (pending->reply) pending->reply->reject("Command " + pending->name + " failed.");
  }
  return true;
}

}  // namespace quorvel
