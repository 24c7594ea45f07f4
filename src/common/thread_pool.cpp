#include "common/thread_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

namespace quorvel {

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }
namespace {

// Last line of defence: the jobs handed in here (command tasks, blocking work) catch their own
// failures; anything that still escapes is logged and the thread carries on.
void run_contained(Job& job) {
  try {
    job();
  } catch (...) {
    std::fprintf(stderr, "quorvel: a pool job failed: %s\n", describe_exception(std::current_exception()).c_str());
  }
}

}  // namespace

std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the job ended with an unknown exception";
  }
}

// ---- WorkerPool ----

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkerPool::run() {
  name_this_thread("worker");
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to answer
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_contained(job);
    job = nullptr;  // release what the job holds before taking the lock again
    lock.lock();
  }
}

// ---- BlockingPool ----

// Threads are detached and hold the state, so a thread that exits on its idle timeout needs no
// join; the destructor waits for the live count to reach zero instead.
struct BlockingPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;
  mutable std::mutex mutex;
  std::condition_variable ready;      // a job arrived, or stopping
  std::condition_variable all_ended;  // `threads` dropped to zero
  std::deque<Job> queue;
  std::size_t threads = 0;  // alive
  std::size_t waiting = 0;  // alive and waiting for a job
  bool stopping = false;
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = std::max<std::size_t>(max_threads, 1);
  state_->idle_timeout = idle_timeout;
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->ready.notify_all();
  state_->all_ended.wait(lock, [&] { return state_->threads == 0; });
}

void BlockingPool::submit(Job job) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // Enough waiting threads to take every queued job: wake one. Otherwise grow, up to the cap.
  if (state_->waiting >= state_->queue.size()) {
    state_->ready.notify_one();
    return;
  }
  if (state_->threads >= state_->max_threads) return;
  try {
    std::thread(run, state_).detach();
    ++state_->threads;
  } catch (...) {
    // Busy threads will take the job when they are done; with none alive it would never run.
    if (state_->threads == 0) {
      state_->queue.pop_back();
      throw;
    }
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

void BlockingPool::run(std::shared_ptr<State> state) {
  name_this_thread("blocking");
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      Job job = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      run_contained(job);
      job = nullptr;
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->waiting;
    const bool woke = state->ready.wait_for(lock, state->idle_timeout,
                                            [&] { return state->stopping || !state->queue.empty(); });
    --state->waiting;
    if (!woke) break;  // idle for the whole timeout
  }
  if (--state->threads == 0) state->all_ended.notify_all();
}

// ---- process-wide pools ----

// Never destroyed: a job still running at exit (a file dialog) must not hold the process up.
WorkerPool& worker_pool() {
  static WorkerPool* pool = new WorkerPool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
  return *pool;
}

BlockingPool& blocking_pool() {
  static BlockingPool* pool = new BlockingPool(64, std::chrono::seconds(10));
  return *pool;
}

}  // namespace quorvel
