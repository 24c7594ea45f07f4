#pragma once
// Whether some application is recording from the microphone or using the camera right now.
namespace quorvel {

class SensorUse {
 public:
  virtual ~SensorUse() = default;
  // Both thread-safe; false when it cannot be told.
  virtual bool microphone_in_use() = 0;
  virtual bool camera_in_use() = 0;
};

}  // namespace quorvel
