/*
 * Reads system meters from the kernel's /proc and /sys under a configurable root: CPU time totals,
 * memory, battery charge, disk space, network interface counters and the interfaces holding
 * default routes. Small helpers read a whole file or its first trimmed line and parse numbers
 * strictly. A missing file or malformed text gives nullopt, and each meter then returns nullopt or
 * skips that entry. Network interfaces come from the netlink reader when one was made and its read
 * succeeds. Otherwise they are parsed from /proc/net/dev, with each interface's index, flags,
 * carrier and device link read from /sys/class/net.
 */
#include "common/files.hpp"
#include "platform/linux/system_procfs.hpp"

#include "platform/linux/netlink_links.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Interface flag bits from /sys/class/net/<name>/flags, then route flag bits from the /proc route
// tables.
constexpr unsigned kIffUp = 0x1;
constexpr unsigned kIffLoopback = 0x8;
constexpr unsigned kRtfUp = 0x0001;
constexpr unsigned kRtfReject = 0x0200;

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file gives an empty string, not nullopt; only failing to open or a read error gives
  // nullopt.
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> read_line(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  // A file with no newline is taken whole, since find returns npos.
  return trimmed(text->substr(0, text->find('\n')));
}

template <typename T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be the number: "12 " and an empty string both fail.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> read_number(const fs::path& path, int base = 10) {
  const auto line = read_line(path);
  if (!line) return std::nullopt;
  std::string_view text = *line;
  // from_chars does not accept a "0x" prefix, so it is stripped. For example, flags "0x1003" gives
  // 0x1003: the up bit is set and the loopback bit is not.
  if (base == 16 && text.starts_with("0x")) text.remove_prefix(2);
  return parse_number<T>(text, base);
}

std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  std::istringstream in{std::string(line)};
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

class ProcfsSystemInfo final : public SystemInfo {
 public:
  ProcfsSystemInfo(fs::path root, fs::path disk_path, bool netlink_links)
      : root_(std::move(root)), disk_path_(std::move(disk_path)) {
    if (netlink_links) links_ = std::make_unique<linux_impl::NetlinkLinks>(root_ / "sys/class/net");
  }

  // The first line of /proc/stat: "cpu user nice system idle iowait irq softirq steal ...".
  // Guest time is already counted in user time, so it is left out of the total.
  std::optional<CpuTimes> cpu_times() override {
    const auto line = read_line(root_ / "proc/stat");
    if (!line) return std::nullopt;
    const auto fields = fields_of(*line);
    // At least "cpu" and four numbers (user, nice, system, idle) are needed.
    if (fields.size() < 5 || fields[0] != "cpu") return std::nullopt;
    std::uint64_t values[8] = {};
    // Up to eight numbers are read, through steal. Any that are absent stay zero, and any field
    // that is not a number fails the whole reading.
    for (std::size_t i = 0; i < 8 && i + 1 < fields.size(); ++i) {
      const auto v = parse_number<std::uint64_t>(fields[i + 1]);
      if (!v) return std::nullopt;
      values[i] = *v;
    }
    CpuTimes times;
    // For example, "cpu 100 0 50 800 20 0 5 0" gives idle 820 and total 975.
    times.idle = values[3] + values[4];  // idle + iowait
    for (std::uint64_t v : values) times.total += v;
    return times;
  }

  std::optional<MemoryStatus> memory() override {
    const auto text = read_text(root_ / "proc/meminfo");
    if (!text) return std::nullopt;
    std::optional<std::uint64_t> total, available, free;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      const auto fields = fields_of(line);
      if (fields.size() < 2) continue;
      // Values are in kB, and the "kB" unit field is ignored. Lines that do not parse are skipped
      // rather than failing the reading.
      const auto kib = parse_number<std::uint64_t>(fields[1]);
      if (!kib) continue;
      if (fields[0] == "MemTotal:") total = *kib * 1024;
      if (fields[0] == "MemAvailable:") available = *kib * 1024;
      if (fields[0] == "MemFree:") free = *kib * 1024;
    }
    if (!total) return std::nullopt;
    // Kernels before 3.14 have no MemAvailable; free memory is the nearest figure there.
    const auto avail = available ? available : free;
    if (!avail) return std::nullopt;
    return MemoryStatus{*total, *avail};
  }

  // The system batteries (not those of a mouse or headset, whose scope is "Device"); several
  // batteries count together by their energy, or by their charge when no energy is reported.
  std::optional<std::uint8_t> battery_percent() override {
    const fs::path folder = root_ / "sys/class/power_supply";
    std::vector<fs::path> supplies = folder_entries(folder);
    // Sorting makes "first capacity" the first battery by name, so the single-battery answer is
    // the same on every poll.
    std::sort(supplies.begin(), supplies.end());
    double now_sum = 0, full_sum = 0;
    bool sums_complete = true;
    std::optional<unsigned> first_capacity;
    int batteries = 0;
    for (const fs::path& supply : supplies) {
      // A missing type file never equals "Battery", so that supply is skipped. Missing scope or
      // present files do not exclude a battery.
      if (read_line(supply / "type") != "Battery") continue;
      if (read_line(supply / "scope") == "Device") continue;
      if (read_line(supply / "present") == "0") continue;
      const auto capacity = read_number<unsigned>(supply / "capacity");
      ++batteries;
      if (capacity && !first_capacity) first_capacity = std::min(*capacity, 100u);
      auto now = read_number<std::uint64_t>(supply / "energy_now");
      auto full = read_number<std::uint64_t>(supply / "energy_full");
      // Energy is used only when both energy files parse; otherwise the battery's charge pair is
      // tried.
      if (!now || !full) {
        now = read_number<std::uint64_t>(supply / "charge_now");
        full = read_number<std::uint64_t>(supply / "charge_full");
      }
      if (now && full && *full > 0) {
        now_sum += static_cast<double>(*now);
        full_sum += static_cast<double>(*full);
      } else {
        sums_complete = false;
      }
    }
    if (batteries == 0) return std::nullopt;
    // For example, batteries at 30 of 50 and 40 of 50 sum to 70 of 100, giving 70 after adding 0.5
    // to round to nearest. A single battery, or any battery without usable sums, falls through to
    // the first capacity file.
    if (batteries > 1 && sums_complete && full_sum > 0) {
      const double percent = std::min(100.0, now_sum / full_sum * 100.0);
      return static_cast<std::uint8_t>(percent + 0.5);
    }
    if (first_capacity) return static_cast<std::uint8_t>(*first_capacity);
    return std::nullopt;
  }

  std::optional<DiskSpace> disk_space() override {
    struct statvfs st {};
    if (::statvfs(disk_path_.c_str(), &st) != 0) return std::nullopt;
    // Free space is f_bavail, the space open to unprivileged users, so it can be less than total
    // minus used where blocks are reserved.
    return DiskSpace{static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize,
                     static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize};
  }

  // /proc/net/dev: two header lines, then "name: rx_bytes rx_packets ... (8 fields) tx_bytes ...".
  std::optional<std::vector<NetInterface>> network_interfaces() override {
    if (links_) {
      if (auto links = links_->read()) return links;
    }
    const auto text = read_text(root_ / "proc/net/dev");
    if (!text) return std::nullopt;
    std::vector<NetInterface> list;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      const auto colon = line.find(':');
      // Neither header line has a colon, so both are skipped here.
      if (colon == std::string::npos) continue;
      const std::string name = trimmed(std::string_view(line).substr(0, colon));
      const auto fields = fields_of(std::string_view(line).substr(colon + 1));
      // There are eight receive fields followed by eight transmit fields, so receive bytes are
      // field 0 and transmit bytes are field 8.
      if (name.empty() || fields.size() < 16) continue;
      const auto rx = parse_number<std::uint64_t>(fields[0]);
      const auto tx = parse_number<std::uint64_t>(fields[8]);
      if (!rx || !tx) continue;
      const fs::path sys = root_ / "sys/class/net" / name;
      NetInterface nic;
      nic.name = name;
      nic.id = read_number<std::uint64_t>(sys / "ifindex").value_or(0);
      if (nic.id == 0) continue;  // gone between the two reads
      nic.in_bytes = *rx;
      nic.out_bytes = *tx;
      const unsigned flags = read_number<unsigned>(sys / "flags", 16).value_or(0);
      nic.loopback = (flags & kIffLoopback) != 0;
      nic.up = (flags & kIffUp) != 0;
      // A carrier file that cannot be read, as for a downed interface, counts as not connected.
      nic.connected = read_line(sys / "carrier") == "1";
      std::error_code ec;
      // Only interfaces backed by a device have a "device" link. The error_code keeps a failing
      // check from throwing; such a failure reads as not physical.
      nic.physical = fs::exists(sys / "device", ec);
      list.push_back(std::move(nic));
    }
    return list;
  }

  // Default routes from /proc/net/route (destination and mask 0) and /proc/net/ipv6_route
  // (prefix length 0), leaving out routes that are down or reject traffic.
  std::optional<std::set<std::string>> default_route_interfaces() override {
    std::set<std::string> names;
    bool read_any = false;
    if (const auto v4 = read_text(root_ / "proc/net/route")) {
      read_any = true;
      std::istringstream in(*v4);
      std::string line;
      std::getline(in, line);  // header
      while (std::getline(in, line)) {
        const auto f = fields_of(line);
        if (f.size() < 8) continue;
        const auto flags = parse_number<unsigned>(f[3], 16);
        // A default route has destination (field 1) and mask (field 7) all zero; flags are hex in
        // field 3.
        if (f[1] != "00000000" || f[7] != "00000000" || !flags) continue;
        if ((*flags & kRtfUp) && !(*flags & kRtfReject)) names.insert(f[0]);
      }
    }
    if (const auto v6 = read_text(root_ / "proc/net/ipv6_route")) {
      read_any = true;
      std::istringstream in(*v6);
      for (std::string line; std::getline(in, line);) {
        const auto f = fields_of(line);
        if (f.size() < 10) continue;
        const auto flags = parse_number<unsigned>(f[8], 16);
        // ipv6_route has no header. Field 1 is the destination prefix length in hex, field 8 holds
        // the flags and field 9 the device.
        if (f[1] != "00" || !flags) continue;
        if ((*flags & kRtfUp) && !(*flags & kRtfReject)) names.insert(f[9]);
      }
    }
    // nullopt only when neither table could be read; readable tables with no default route give an
    // empty set.
    if (!read_any) return std::nullopt;
    return names;
  }

 private:
  fs::path root_;
  std::unique_ptr<linux_impl::NetlinkLinks> links_;  // null: the files under root_
  fs::path disk_path_;
};

}  // namespace

std::shared_ptr<SystemInfo> make_linux_system_info(std::filesystem::path root, std::filesystem::path disk_path,
                                                   bool netlink_links) {
  return std::make_shared<ProcfsSystemInfo>(std::move(root), std::move(disk_path), netlink_links);
}

std::filesystem::path default_disk_path() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (home && *home) return home;
  return "/";
}

}  // namespace quorvel
