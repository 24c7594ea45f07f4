#pragma once
// Monitor brightness over DDC/CI through libddcutil: VCP feature 0x10, read and written per monitor.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/brightness.hpp"

namespace quorvel::linux_impl {

// The few libddcutil calls the adapter makes, one method each, so that its logic can be tested
// without monitors. Status values are libddcutil's (0 = success).
class DdcLibrary {
 public:
  struct Found {
    void* ref = nullptr;  // valid until the next detect()
    std::string id;       // "i2c-N" or "usb-N"
    std::vector<std::uint8_t> edid;
  };
  virtual ~DdcLibrary() = default;
  // The displays that answer DDC/CI; `again`: look for them afresh instead of the last findings.
  virtual std::vector<Found> detect(bool again) = 0;
  virtual int open(void* ref, void** handle) = 0;
  virtual int close(void* handle) = 0;
  // A non-table feature's maximum (high, low byte) and current value (high, low byte).
  virtual int get_vcp(void* handle, std::uint8_t code, std::uint8_t& mh, std::uint8_t& ml, std::uint8_t& sh,
                      std::uint8_t& sl) = 0;
  virtual int set_vcp(void* handle, std::uint8_t code, std::uint8_t hi, std::uint8_t lo) = 0;
};

std::shared_ptr<DdcLibrary> make_libddcutil();

// Opens a monitor for each reading or write and closes it again. Only the brightness worker uses it.
std::shared_ptr<DdcControl> make_ddc_control(std::shared_ptr<DdcLibrary> library);

}  // namespace quorvel::linux_impl
