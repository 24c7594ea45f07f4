#include "platform/linux/gamma_xrandr.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <optional>
#include <vector>

#include "platform/linux/x11_window_state.hpp"

namespace quorvel::linux_impl {
namespace {

struct ActiveCrtc {
  RRCrtc crtc;
  ActiveDisplay display;
};

// An X connection for one call, with its errors ignored (a CRTC can vanish between requests).
class XConnection {
 public:
  explicit XConnection(const std::string& name) : display_(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {
    if (display_) ignore_x_errors_on(display_);
  }
  ~XConnection() {
    if (!display_) return;
    XSync(display_, False);
    forget_x_display(display_);
    XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

bool has_randr_gamma(Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 2));
}

// CRTCs that show something, in the server's order, each named by its first output.
std::vector<ActiveCrtc> active_crtcs(Display* display) {
  std::vector<ActiveCrtc> out;
  if (!has_randr_gamma(display)) return out;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!resources) return out;
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!crtc) continue;
    if (crtc->mode != None && crtc->noutput > 0) {
      ActiveCrtc entry{resources->crtcs[i], {}};
      for (int o = 0; o < crtc->noutput; ++o) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, crtc->outputs[o]);
        if (!output) continue;
        const std::string name(output->name, static_cast<std::size_t>(output->nameLen));
        if (entry.display.name.empty()) entry.display.name = name;
        entry.display.internal = entry.display.internal || is_internal_output(name);
        XRRFreeOutputInfo(output);
      }
      if (!entry.display.name.empty()) out.push_back(std::move(entry));
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return out;
}

std::optional<RRCrtc> crtc_named(Display* display, const std::string& name) {
  for (const ActiveCrtc& entry : active_crtcs(display))
    if (entry.display.name == name) return entry.crtc;
  return std::nullopt;
}

// The table resampled to `size` entries by nearest index, so a ramp of any length fits the CRTC.
std::vector<unsigned short> resampled(const std::vector<std::uint16_t>& table, int size) {
  std::vector<unsigned short> out(static_cast<std::size_t>(size));
  if (table.empty()) return out;
  for (int j = 0; j < size; ++j) {
    const std::size_t i = size < 2 ? 0 : (static_cast<std::size_t>(j) * (table.size() - 1) * 2 + (size - 1)) / (2 * (size - 1));
    out[static_cast<std::size_t>(j)] = table[i];
  }
  return out;
}

class XRandrGamma final : public GammaControl {
 public:
  explicit XRandrGamma(std::string display_name) : display_name_(std::move(display_name)) {}

  std::vector<ActiveDisplay> active_displays() override {
    XConnection x(display_name_);
    std::vector<ActiveDisplay> out;
    if (!x.get()) return out;
    for (ActiveCrtc& entry : active_crtcs(x.get())) out.push_back(std::move(entry.display));
    return out;
  }

  std::optional<GammaRamp> read_ramp(const std::string& display) override {
    XConnection x(display_name_);
    if (!x.get()) return std::nullopt;
    std::optional<RRCrtc> crtc = crtc_named(x.get(), display);
    if (!crtc) return std::nullopt;
    const int size = XRRGetCrtcGammaSize(x.get(), *crtc);
    if (size <= 0) return std::nullopt;
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(x.get(), *crtc);
    if (!gamma) return std::nullopt;
    GammaRamp ramp;
    if (gamma->size == size) {
      ramp.red.assign(gamma->red, gamma->red + size);
      ramp.green.assign(gamma->green, gamma->green + size);
      ramp.blue.assign(gamma->blue, gamma->blue + size);
    }
    XRRFreeGamma(gamma);
    if (ramp.red.empty()) return std::nullopt;
    return ramp;
  }

  bool write_ramp(const std::string& display, const GammaRamp& ramp) override {
    XConnection x(display_name_);
    if (!x.get()) return false;
    std::optional<RRCrtc> crtc = crtc_named(x.get(), display);
    if (!crtc) return false;
    const int size = XRRGetCrtcGammaSize(x.get(), *crtc);
    if (size <= 0) return false;
    XRRCrtcGamma* gamma = XRRAllocGamma(size);
    if (!gamma) return false;
    const std::vector<unsigned short> red = resampled(ramp.red, size), green = resampled(ramp.green, size),
                                      blue = resampled(ramp.blue, size);
    std::copy(red.begin(), red.end(), gamma->red);
    std::copy(green.begin(), green.end(), gamma->green);
    std::copy(blue.begin(), blue.end(), gamma->blue);
    XRRSetCrtcGamma(x.get(), *crtc, gamma);
    XRRFreeGamma(gamma);
    return true;
  }

 private:
  std::string display_name_;
};

}  // namespace

bool is_internal_output(const std::string& output_name) {
  for (const char* prefix : {"eDP", "LVDS", "DSI"})
    if (output_name.rfind(prefix, 0) == 0) return true;
  return false;
}

std::shared_ptr<GammaControl> make_xrandr_gamma(std::string display_name) {
  return std::make_shared<XRandrGamma>(std::move(display_name));
}

}  // namespace quorvel::linux_impl
