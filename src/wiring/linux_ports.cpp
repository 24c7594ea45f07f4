#include "wiring/linux_ports.hpp"

#include <memory>

namespace quorvel {

Status SilentEventSink::emit(std::string_view name, const Json&) {
  if (!is_valid_event_name(name)) return fail("invalid event name: " + std::string(name));
  return {};
}

Ports make_linux_ports() {
  Ports ports;
  ports.clock = &system_clock();
  ports.events = std::make_shared<SilentEventSink>();
  return ports;
}

}  // namespace quorvel
