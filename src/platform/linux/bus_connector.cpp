#include "platform/linux/bus_connector.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "common/thread_pool.hpp"

namespace quorvel::linux_impl {

// One set-up on the blocking pool; the connector may forget it before it ends.
struct BusConnector::Attempt {
  Attempt() : cancel(g_cancellable_new()) {}
  ~Attempt() {
    if (connection) g_object_unref(connection);
    g_object_unref(cancel);
  }
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  GDBusConnection* connection = nullptr;  // when the set-up succeeded and nobody took it yet
  GCancellable* cancel;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

namespace {

void set_up(GBusType bus, std::string address, const std::shared_ptr<BusConnector::Attempt>& attempt) {
  GError* error = nullptr;
  GDBusConnection* connection = nullptr;
  if (address.empty()) {
    gchar* found = g_dbus_address_get_for_bus_sync(bus, attempt->cancel, &error);
    g_clear_error(&error);
    if (found) address = found;
    g_free(found);
  }
  // A connection of our own (not the process's shared one), so that a bus that goes away never
  // ends the process and closing it touches nobody else.
  if (!address.empty())
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, attempt->cancel, &error);
  g_clear_error(&error);
  std::lock_guard lock(attempt->mutex);
  attempt->connection = connection;
  attempt->done = true;
  attempt->ended.notify_all();
}

}  // namespace

BusConnector::BusConnector(GBusType bus, std::string address, std::chrono::milliseconds wait,
                           std::chrono::milliseconds give_up)
    : bus_(bus), address_(std::move(address)), wait_(wait), give_up_(give_up) {}

BusConnector::~BusConnector() {
  if (attempt_) g_cancellable_cancel(attempt_->cancel);
}

GDBusConnection* BusConnector::take() {
  bool started = false;
  if (!attempt_) {
    auto attempt = std::make_shared<Attempt>();
    try {
      blocking_pool().submit([bus = bus_, address = address_, attempt] { set_up(bus, address, attempt); });
    } catch (...) {
      return nullptr;
    }
    attempt_ = std::move(attempt);
    started = true;
  }
  GDBusConnection* connection = nullptr;
  {
    std::unique_lock lock(attempt_->mutex);
    if (started) attempt_->ended.wait_for(lock, wait_, [&] { return attempt_->done; });
    if (!attempt_->done) {
      if (std::chrono::steady_clock::now() - attempt_->started > give_up_) g_cancellable_cancel(attempt_->cancel);
      return nullptr;
    }
    connection = std::exchange(attempt_->connection, nullptr);
  }
  attempt_.reset();
  return connection;
}

}  // namespace quorvel::linux_impl
