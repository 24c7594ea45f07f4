#include "platform/linux/ddc_ddcutil.hpp"

#include <dlfcn.h>
#include <ddcutil_c_api.h>

#include <algorithm>
#include <map>
#include <type_traits>

namespace quorvel::linux_impl {
namespace {

constexpr std::uint8_t kBrightnessFeature = 0x10;

// The library's calls, looked up when it is first needed. libddcutil runs its initialiser when it
// is loaded, and on a machine without graphics devices (a VM, a container, CI) that prints to
// standard error; linked, it would do so at every start of the program and of its tools, and
// spend its start-up there even when no monitor is ever dimmed.
struct DdcApi {
  decltype(&ddca_redetect_displays) redetect = nullptr;
  decltype(&ddca_get_display_info_list2) list = nullptr;
  decltype(&ddca_free_display_info_list) free_list = nullptr;
  decltype(&ddca_open_display2) open = nullptr;
  decltype(&ddca_close_display) close = nullptr;
  decltype(&ddca_get_non_table_vcp_value) get = nullptr;
  decltype(&ddca_set_non_table_vcp_value) set = nullptr;
};

// Null when the library is not installed or lacks a call. Thread-safe.
const DdcApi* ddc_api() {
  static const DdcApi* const api = []() -> const DdcApi* {
    void* library = nullptr;
    for (const char* name : {"libddcutil.so.4", "libddcutil.so.5"})
      if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!library) return nullptr;
    auto* found = new DdcApi();
    bool complete = true;
    const auto take = [&](auto& call, const char* symbol) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, symbol));
      complete = complete && call != nullptr;
    };
    take(found->redetect, "ddca_redetect_displays");
    take(found->list, "ddca_get_display_info_list2");
    take(found->free_list, "ddca_free_display_info_list");
    take(found->open, "ddca_open_display2");
    take(found->close, "ddca_close_display");
    take(found->get, "ddca_get_non_table_vcp_value");
    take(found->set, "ddca_set_non_table_vcp_value");
    if (complete) return found;
    delete found;
    return nullptr;  // the library stays loaded: its initialiser has run, unloading gains nothing
  }();
  return api;
}

// What a call answers when the library is missing: any non-zero status is a failure.
constexpr int kNoLibrary = -1;

class Libddcutil final : public DdcLibrary {
 public:
  std::vector<Found> detect(bool again) override {
    const DdcApi* api = ddc_api();
    std::vector<Found> out;
    if (!api) return out;
    if (again) (void)api->redetect();
    DDCA_Display_Info_List* list = nullptr;
    if (api->list(false, &list) != 0 || !list) return out;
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
    api->free_list(list);
    return out;
  }
  int open(void* ref, void** handle) override {
    const DdcApi* api = ddc_api();
    return api ? api->open(ref, true, handle) : kNoLibrary;
  }
  int close(void* handle) override {
    const DdcApi* api = ddc_api();
    return api ? api->close(handle) : kNoLibrary;
  }
  int get_vcp(void* handle, std::uint8_t code, std::uint8_t& mh, std::uint8_t& ml, std::uint8_t& sh,
              std::uint8_t& sl) override {
    const DdcApi* api = ddc_api();
    if (!api) return kNoLibrary;
    DDCA_Non_Table_Vcp_Value value{};
    const int status = api->get(handle, code, &value);
    mh = value.mh, ml = value.ml, sh = value.sh, sl = value.sl;
    return status;
  }
  int set_vcp(void* handle, std::uint8_t code, std::uint8_t hi, std::uint8_t lo) override {
    const DdcApi* api = ddc_api();
    return api ? api->set(handle, code, hi, lo) : kNoLibrary;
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
