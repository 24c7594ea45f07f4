#pragma once
// The location port over GeoClue2 (D-Bus). Each fix opens its own bus connection, asks GeoClue
// for a client, starts it and waits for the first LocationUpdated signal, all within the bound.
#include <memory>
#include <string>

#include "platform/location.hpp"

namespace quorvel::linux_impl {

class GeoClueLocation final : public LocationService {
 public:
  // `bus_address`: the bus GeoClue is on; empty for the system bus. `desktop_id` names this
  // program to GeoClue and its access agent.
  explicit GeoClueLocation(std::string bus_address = {}, std::string desktop_id = "quorvel");
  std::optional<GeoPosition> current_position(std::chrono::milliseconds bound) override;

 private:
  std::string bus_address_;
  std::string desktop_id_;
};

}  // namespace quorvel::linux_impl
