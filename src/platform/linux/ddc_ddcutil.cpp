#include "platform/linux/ddc_ddcutil.hpp"

#include <ddcutil_c_api.h>

#include <algorithm>
#include <map>

namespace quorvel::linux_impl {
namespace {

constexpr std::uint8_t kBrightnessFeature = 0x10;

class Libddcutil final : public DdcLibrary {
 public:
  std::vector<Found> detect(bool again) override {
    if (again) (void)ddca_redetect_displays();
    std::vector<Found> out;
    DDCA_Display_Info_List* list = nullptr;
    if (ddca_get_display_info_list2(false, &list) != 0 || !list) return out;
    for (int i = 0; i < list->ct; ++i) {
      const DDCA_Display_Info& info = list->info[i];
      Found found;
      found.ref = info.dref;
      if (info.path.io_mode == DDCA_IO_I2C)
        found.id = "i2c-" + std::to_string(info.path.path.i2c_busno);
      else if (info.path.io_mode == DDCA_IO_USB)
        found.id = "usb-" + std::to_string(info.path.path.hiddev_devno);
      else
        found.id = "ddc-" + std::to_string(info.dispno);
      found.edid.assign(std::begin(info.edid_bytes), std::end(info.edid_bytes));
      out.push_back(std::move(found));
    }
    ddca_free_display_info_list(list);
    return out;
  }
  int open(void* ref, void** handle) override { return ddca_open_display2(ref, true, handle); }
  int close(void* handle) override { return ddca_close_display(handle); }
  int get_vcp(void* handle, std::uint8_t code, std::uint8_t& mh, std::uint8_t& ml, std::uint8_t& sh,
              std::uint8_t& sl) override {
    DDCA_Non_Table_Vcp_Value value{};
    const int status = ddca_get_non_table_vcp_value(handle, code, &value);
    mh = value.mh, ml = value.ml, sh = value.sh, sl = value.sl;
    return status;
  }
  int set_vcp(void* handle, std::uint8_t code, std::uint8_t hi, std::uint8_t lo) override {
    return ddca_set_non_table_vcp_value(handle, code, hi, lo);
  }
};

class DdcBrightness final : public DdcControl {
 public:
  explicit DdcBrightness(std::shared_ptr<DdcLibrary> library) : library_(std::move(library)) {}

  std::vector<DdcMonitor> monitors() override {
    refs_.clear();
    std::vector<DdcMonitor> out;
    for (DdcLibrary::Found& found : library_->detect(detected_)) {
      if (found.id.empty() || refs_.contains(found.id)) continue;
      refs_[found.id] = found.ref;
      out.push_back({found.id, std::move(found.edid)});
    }
    detected_ = true;
    return out;
  }

  std::optional<BacklightLevel> read(const std::string& id) override {
    std::optional<BacklightLevel> level;
    with_open(id, [&](void* handle) {
      std::uint8_t mh = 0, ml = 0, sh = 0, sl = 0;
      if (library_->get_vcp(handle, kBrightnessFeature, mh, ml, sh, sl) != 0) return false;
      level = BacklightLevel{static_cast<std::uint32_t>(sh << 8 | sl), static_cast<std::uint32_t>(mh << 8 | ml)};
      return true;
    });
    return level;
  }

  bool write(const std::string& id, std::uint32_t value) override {
    const std::uint32_t v = std::min<std::uint32_t>(value, 0xffff);
    return with_open(id, [&](void* handle) {
      return library_->set_vcp(handle, kBrightnessFeature, static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v & 0xff)) == 0;
    });
  }

 private:
  // Runs `use` on the monitor opened for it; the monitor is closed again whatever happens.
  template <class Use>
  bool with_open(const std::string& id, Use use) {
    const auto ref = refs_.find(id);
    if (ref == refs_.end()) return false;
    void* handle = nullptr;
    if (library_->open(ref->second, &handle) != 0 || !handle) return false;
    const bool ok = use(handle);
    (void)library_->close(handle);
    return ok;
  }

  std::shared_ptr<DdcLibrary> library_;
  std::map<std::string, void*> refs_;
  bool detected_ = false;
};

}  // namespace

std::shared_ptr<DdcLibrary> make_libddcutil() { return std::make_shared<Libddcutil>(); }

std::shared_ptr<DdcControl> make_ddc_control(std::shared_ptr<DdcLibrary> library) {
  return std::make_shared<DdcBrightness>(std::move(library));
}

}  // namespace quorvel::linux_impl
