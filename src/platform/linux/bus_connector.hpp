#pragma once
// Connections to a D-Bus bus, set up on the blocking pool: a bus that accepts and then never
// answers (a frozen daemon) costs the caller that starts an attempt one bounded wait and every
// other caller nothing, and an attempt that hangs is given up so that a later one can start.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

namespace quorvel::linux_impl {

// Makes `context` the thread's default for its lifetime, so that calls started and signals
// subscribed meanwhile are dispatched only when their owner iterates that context.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

class BusConnector {
 public:
  // `address` empty: the address of `bus` as the environment names it.
  BusConnector(GBusType bus, std::string address, std::chrono::milliseconds wait, std::chrono::milliseconds give_up);
  // Cancels an attempt under way; it ends on its own.
  ~BusConnector();
  BusConnector(const BusConnector&) = delete;
  BusConnector& operator=(const BusConnector&) = delete;

  // A connection that became ready (the caller owns the reference), or null: an attempt is under
  // way or failed, or none could be started. Only the call that starts an attempt waits for it,
  // at most `wait`. Not thread-safe: callers keep it behind their own lock.
  GDBusConnection* take();

  struct Attempt;

 private:
  GBusType bus_;
  std::string address_;
  std::chrono::milliseconds wait_;
  std::chrono::milliseconds give_up_;
  std::shared_ptr<Attempt> attempt_;
};

}  // namespace quorvel::linux_impl
