#pragma once
// The one place where the Linux adapters of the ports are chosen. A feature that adds a port to
// Ports adds its Linux adapter in make_linux_ports().
#include "app/ports.hpp"

namespace quorvel {

// An EventSink for when no page is there to listen (before the shell exists, or in tools):
// checks the name as the real sink does and drops the event.
class SilentEventSink final : public EventSink {
 public:
  Status emit(std::string_view name, const Json& payload) override;
};

// Ports backed by the real system. The shell sets `events`, `loop` and `window` once it exists;
// until then events go to a SilentEventSink.
Ports make_linux_ports();

}  // namespace quorvel
