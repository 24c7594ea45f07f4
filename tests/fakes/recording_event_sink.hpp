#pragma once
// An EventSink that keeps every event it is given (name and compact payload), refusing bad names
// as the real sink does. Thread-safe.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.hpp"

namespace quorvel::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;  // compact JSON text
};

class RecordingEventSink final : public EventSink {
 public:
  Status emit(std::string_view name, const Json& payload) override {
    if (!is_valid_event_name(name)) return fail("invalid event name");
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), dump_compact(payload)});
    return {};
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Payloads of the events named `name`, oldest first.
  std::vector<std::string> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace quorvel::testing
