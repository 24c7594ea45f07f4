#pragma once
// The system's location service, asked for one position fix.
#include <chrono>
#include <optional>

namespace quorvel {

struct GeoPosition {
  double latitude = 0.0;   // degrees, north positive
  double longitude = 0.0;  // degrees, east positive
};

class LocationService {
 public:
  virtual ~LocationService() = default;
  // Blocking. One fix with finite coordinates, or nothing when the service is missing, access is
  // denied or turned off, or no fix arrives within `bound` (any access prompt included). Returns
  // within `bound` plus a small margin. Thread-safe.
  virtual std::optional<GeoPosition> current_position(std::chrono::milliseconds bound) = 0;
};

}  // namespace quorvel
