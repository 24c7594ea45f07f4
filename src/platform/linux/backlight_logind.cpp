#include "common/files.hpp"
#include "platform/linux/backlight_logind.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <tuple>

namespace quorvel::linux_impl {
namespace {

constexpr int kCallTimeoutMs = 2000;

std::optional<std::uint32_t> read_number(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr int kRawRank = 2;

// The kernel's order of preference by the interface's "type"; an unknown type comes last.
int type_rank(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string type;
  in >> type;
  if (type == "firmware") return 0;
  if (type == "platform") return 1;
  if (type == "raw") return kRawRank;
  return 3;
}

// A device name is one path component of the sysfs folder; anything else is not ours to name.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Our logind session's object path, resolved through XDG_SESSION_ID when set.
std::string session_path(GDBusConnection* bus) {
  const char* id = std::getenv("XDG_SESSION_ID");
  if (!id || !*id) return "/org/freedesktop/login1/session/auto";
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                "org.freedesktop.login1.Manager", "GetSession", g_variant_new("(s)", id),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                nullptr, &error);
  if (error) g_error_free(error);
  if (!reply) return {};
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string out = path ? path : "";
  g_variant_unref(reply);
  return out;
}

class LogindBacklight final : public BacklightControl {
 public:
  explicit LogindBacklight(std::filesystem::path root) : root_(std::move(root)) {}

  // One interface per panel. A panel often has several (ACPI's, a vendor driver's and the GPU's
  // own); they fight when all are written, so the kernel's order of preference picks one: firmware,
  // then platform, then raw. Firmware and platform interfaces stand for the built-in panel; raw
  // ones drive the panel of their own parent device, so each parent keeps its own.
  std::vector<std::string> devices() override {
    struct Candidate {
      int rank;
      std::string name;
      std::string parent;
    };
    std::vector<Candidate> found;
    for (const std::filesystem::path& entry : folder_entries(root_)) {
      const std::string name = entry.filename().string();
      std::optional<BacklightLevel> level = read(name);
      if (!level || level->maximum == 0) continue;
      std::error_code link_ec;
      const std::filesystem::path parent = std::filesystem::canonical(entry / "device", link_ec);
      found.push_back({type_rank(entry / "type"), name, link_ec ? std::string() : parent.string()});
    }
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return std::tie(a.rank, a.name) < std::tie(b.rank, b.name); });
    std::vector<std::string> out;
    std::vector<std::string> parents;
    for (const Candidate& c : found) {
      if (c.rank != found.front().rank) break;
      const bool per_parent = c.rank == kRawRank && !c.parent.empty();
      if (!out.empty() && !per_parent) break;
      if (per_parent && std::find(parents.begin(), parents.end(), c.parent) != parents.end()) continue;
      if (per_parent) parents.push_back(c.parent);
      out.push_back(c.name);
    }
    return out;
  }

  std::optional<BacklightLevel> read(const std::string& device) override {
    if (!plain_name(device)) return std::nullopt;
    std::optional<std::uint32_t> current = read_number(root_ / device / "brightness");
    std::optional<std::uint32_t> maximum = read_number(root_ / device / "max_brightness");
    if (!current || !maximum) return std::nullopt;
    return BacklightLevel{*current, *maximum};
  }

  bool write(const std::string& device, std::uint32_t level) override {
    if (!plain_name(device)) return false;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (error) g_clear_error(&error);
    if (!address) return false;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (error) g_clear_error(&error);
    if (!bus) return false;
    bool ok = false;
    const std::string path = session_path(bus);
    if (!path.empty()) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.login1", path.c_str(), "org.freedesktop.login1.Session", "SetBrightness",
          g_variant_new("(ssu)", "backlight", device.c_str(), level), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
          kCallTimeoutMs, nullptr, &error);
      if (error) g_clear_error(&error);
      if (reply) {
        ok = true;
        g_variant_unref(reply);
      }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return ok;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

std::shared_ptr<BacklightControl> make_logind_backlight(std::filesystem::path sysfs_root) {
  return std::make_shared<LogindBacklight>(std::move(sysfs_root));
}

}  // namespace quorvel::linux_impl
