#include "platform/linux/gamma_xrandr.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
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

// The first 128 bytes of the monitor's EDID, as the output reports it; empty when it does not.
std::vector<std::uint8_t> output_edid(Display* display, RROutput output) {
  std::vector<std::uint8_t> out;
  const Atom edid = XInternAtom(display, "EDID", True);
  if (edid == 0) return out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(display, output, edid, 0, 32, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
      data && format == 8 && count >= 128)
    out.assign(data, data + 128);
  if (data) XFree(data);
  return out;
}

// The CRTC's current ramp; none when it has no ramp or the reply does not match its size.
std::optional<GammaRamp> crtc_ramp(Display* display, RRCrtc crtc) {
  const int size = XRRGetCrtcGammaSize(display, crtc);
  if (size <= 0) return std::nullopt;
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, crtc);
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

bool all_zero(const GammaRamp& ramp) {
  const auto zero = [](const std::vector<std::uint16_t>& t) {
    return std::all_of(t.begin(), t.end(), [](std::uint16_t v) { return v == 0; });
  };
  return zero(ramp.red) && zero(ramp.green) && zero(ramp.blue);
}

// CRTCs that show something, in the server's order, each named by its first output; with
// `judge_ramps`, each also tells whether its ramp takes effect.
std::vector<ActiveCrtc> active_crtcs(Display* display, bool judge_ramps = false) {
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
        if (entry.display.name.empty()) {
          entry.display.name = name;
          entry.display.edid = output_edid(display, crtc->outputs[o]);
        }
        entry.display.internal = entry.display.internal || is_internal_output(name);
        XRRFreeOutputInfo(output);
      }
      if (!entry.display.name.empty()) {
        if (judge_ramps) {
          std::optional<GammaRamp> ramp = crtc_ramp(display, entry.crtc);
          entry.display.dimmable = ramp && !all_zero(*ramp);
        }
        out.push_back(std::move(entry));
      }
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
std::vector<std::uint16_t> resampled(const std::vector<std::uint16_t>& table, int size) {
  std::vector<std::uint16_t> out(static_cast<std::size_t>(size));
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
    for (ActiveCrtc& entry : active_crtcs(x.get(), /*judge_ramps=*/true)) out.push_back(std::move(entry.display));
    return out;
  }

  std::optional<GammaRamp> read_ramp(const std::string& display) override {
    XConnection x(display_name_);
    if (!x.get()) return std::nullopt;
    std::optional<RRCrtc> crtc = crtc_named(x.get(), display);
    if (!crtc) return std::nullopt;
    std::optional<GammaRamp> ramp = crtc_ramp(x.get(), *crtc);
    // An all-zero ramp is what a CRTC reports that no driver ever set up: not one to restore.
    if (!ramp || all_zero(*ramp)) return std::nullopt;
    return ramp;
  }

  // Taken only when the CRTC holds the ramp afterwards. A CRTC whose ramp reads all zero has no
  // driver behind it (a virtual server such as Xvfb keeps ramps without ever applying them; real
  // hardware showing through such a ramp would be black), so it refuses every ramp.
  bool write_ramp(const std::string& display, const GammaRamp& ramp) override {
    XConnection x(display_name_);
    if (!x.get()) return false;
    std::optional<RRCrtc> crtc = crtc_named(x.get(), display);
    if (!crtc) return false;
    std::optional<GammaRamp> before = crtc_ramp(x.get(), *crtc);
    if (!before || all_zero(*before)) return false;
    const int size = static_cast<int>(before->red.size());
    XRRCrtcGamma* gamma = XRRAllocGamma(size);
    if (!gamma) return false;
    GammaRamp wanted{resampled(ramp.red, size), resampled(ramp.green, size), resampled(ramp.blue, size)};
    std::copy(wanted.red.begin(), wanted.red.end(), gamma->red);
    std::copy(wanted.green.begin(), wanted.green.end(), gamma->green);
    std::copy(wanted.blue.begin(), wanted.blue.end(), gamma->blue);
    XRRSetCrtcGamma(x.get(), *crtc, gamma);
    XRRFreeGamma(gamma);
    // The request has no reply and its errors are ignored: only a read-back tells whether it took.
    XSync(x.get(), False);
    return crtc_ramp(x.get(), *crtc) == wanted;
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
