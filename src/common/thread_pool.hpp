#pragma once
// Where asynchronous commands run: a small fixed worker pool for their tasks, and a separate
// blocking pool for work that may wait long (file dialogs, image codecs, audio endpoints) so that
// such work never holds up the tasks. Both sit idle at no cost: threads wait on a condition
// variable, and blocking-pool threads that stay idle for a while exit.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace quorvel {

// Names the calling thread (at most 15 characters) so that per-thread figures (top -H,
// /proc/PID/task/*/comm) say which part of the program spends the time.
void name_this_thread(const char* name);

// Runs one step of a background thread's loop (a tick, a round). A step that throws is dropped
// like a failed tick and the loop goes on: an exception that reaches the top of a thread ends the
// whole process. True when the step ran to its end.
template <class Step>
bool run_loop_step(Step&& step) noexcept {
  try {
    std::forward<Step>(step)();
    return true;
  } catch (...) {
    return false;
  }
}

using Job = std::move_only_function<void()>;

// A fixed number of threads running queued jobs in arrival order. A job that throws is contained:
// the thread goes on with the next job.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Runs the jobs still queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Thread-safe.
  void submit(Job job);
  std::size_t size() const { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Threads started on demand, up to `max_threads`; one that finds no job for `idle_timeout` exits.
// When every thread is busy and the cap is reached, jobs wait in arrival order.
class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);
  // Runs the jobs still queued and waits until every thread has ended.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Thread-safe. Throws std::system_error only when no thread exists and none can be started
  // (the job is then not kept).
  void submit(Job job);
  // Threads alive right now (busy or idle).
  std::size_t thread_count() const;

 private:
  struct State;
  static void run(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The process-wide pools, created on first use and kept until the process ends (their threads
// end with it). Thread-safe.
WorkerPool& worker_pool();
BlockingPool& blocking_pool();

// What a failed job reports: the exception's own text, or a fixed sentence for anything else.
std::string describe_exception(std::exception_ptr error);

// Runs `fn` on the blocking pool and waits for its result. Meant for worker-pool tasks; never
// call it from a blocking-pool job (a full pool would wait on itself). A job that throws gives a
// failed result carrying the exception's description. Thread-safe.
template <class Fn>
auto run_on_blocking_pool(Fn fn, BlockingPool& pool = blocking_pool()) {
  using R = std::invoke_result_t<Fn&>;
  using Out = std::conditional_t<std::is_void_v<R>, Status, Result<R>>;
  std::promise<R> promise;
  std::future<R> done = promise.get_future();
  try {
    pool.submit([fn = std::move(fn), promise = std::move(promise)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          promise.set_value();
        } else {
          promise.set_value(fn());
        }
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
  } catch (...) {
    return Out(fail("cannot start blocking work: " + describe_exception(std::current_exception())));
  }
  try {
    if constexpr (std::is_void_v<R>) {
      done.get();
      return Out();
    } else {
      return Out(done.get());
    }
  } catch (...) {
    return Out(fail(describe_exception(std::current_exception())));
  }
}

}  // namespace quorvel
