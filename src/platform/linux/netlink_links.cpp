/*
 * Reads the network interfaces over a netlink route socket. read() serializes callers with a mutex
 * and hands off to dump(), which opens the socket on first use, sends one link-dump request and
 * parses the multipart reply into NetInterface entries. Each entry's hardware backing comes from
 * physical(), which checks sysfs once per index and name and caches the answer. After any failure
 * the socket is closed, so the next read() starts with a new one.
 */
#include "platform/linux/netlink_links.hpp"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace quorvel::linux_impl {
namespace {

// <linux/if.h> names it IFF_LOWER_UP but cannot be included beside <net/if.h>.
constexpr unsigned kCarrierUp = 0x10000;

}  // namespace

NetlinkLinks::NetlinkLinks(std::filesystem::path sys_class_net) : sys_class_net_(std::move(sys_class_net)) {}

NetlinkLinks::~NetlinkLinks() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::vector<NetInterface>> NetlinkLinks::read() {
  std::lock_guard lock(mutex_);
  if (auto links = dump()) return links;
  // A socket that failed once is opened afresh for the next try.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return std::nullopt;
}

// Called only from dump(), so the cache is guarded by read()'s mutex. A reused index under a new
// name gets its own key and so a fresh check.
bool NetlinkLinks::physical(std::uint64_t index, const std::string& name) {
  auto key = std::make_pair(index, name);
  auto it = physical_.find(key);
  if (it != physical_.end()) return it->second;
  std::error_code ec;
  const bool backed = std::filesystem::exists(sys_class_net_ / name / "device", ec);
  // A miss that finds 257 entries drops the whole cache rather than one entry, and later misses
  // rebuild it.
  if (physical_.size() > 256) physical_.clear();  // interfaces that came and went
  physical_.emplace(std::move(key), backed);
  return backed;
}

std::optional<std::vector<NetInterface>> NetlinkLinks::dump() {
  if (fd_ < 0) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return std::nullopt;
    timeval limit{1, 0};  // the kernel answers at once; never wait longer than this
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  struct {
    nlmsghdr header;
    ifinfomsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // Each request gets a new number, so that replies left over from an abandoned dump can be told
  // apart below.
  request.header.nlmsg_seq = ++sequence_;
  request.body.ifi_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd_, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;

  std::vector<NetInterface> out;
  // thread_local keeps the 32 KiB off the stack. The alignment lets the buffer's start be read as
  // a netlink header.
  alignas(nlmsghdr) static thread_local char buffer[32 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A receive timeout, a closed socket or an error ends the dump with no result, and read() then
    // discards the socket.
    if (n <= 0) return std::nullopt;
    auto length = static_cast<unsigned>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
      if (h->nlmsg_seq != sequence_) continue;  // an answer to an earlier, abandoned request
      if (h->nlmsg_type == NLMSG_DONE) return out;
      if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      // The length check makes sure the ifinfomsg lies inside this message before it is read.
      if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
      const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
      NetInterface nic;
      nic.id = static_cast<std::uint64_t>(info->ifi_index);
      nic.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
      nic.up = (info->ifi_flags & IFF_UP) != 0;
      nic.connected = (info->ifi_flags & kCarrierUp) != 0;
      bool counted = false;
      int attributes_length = static_cast<int>(IFLA_PAYLOAD(h));
      for (auto* a = IFLA_RTA(info); RTA_OK(a, attributes_length); a = RTA_NEXT(a, attributes_length)) {
        if (a->rta_type == IFLA_IFNAME) {
          const auto* text = static_cast<const char*>(RTA_DATA(a));
          // strnlen bounds the name by the attribute's payload in case it has no terminator.
          nic.name.assign(text, strnlen(text, RTA_PAYLOAD(a)));
        } else if (a->rta_type == IFLA_STATS64 && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats64)) {
          rtnl_link_stats64 stats;
          std::memcpy(&stats, RTA_DATA(a), sizeof stats);
          nic.in_bytes = stats.rx_bytes;
          nic.out_bytes = stats.tx_bytes;
          counted = true;
        } else if (a->rta_type == IFLA_STATS && !counted && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats)) {
          rtnl_link_stats stats;
          std::memcpy(&stats, RTA_DATA(a), sizeof stats);
          nic.in_bytes = stats.rx_bytes;
          nic.out_bytes = stats.tx_bytes;
          counted = true;
        }
      }
      // Entries without an index, a name or counters are dropped, so every returned interface has
      // byte counts.
      if (nic.id == 0 || nic.name.empty() || !counted) continue;
      nic.physical = physical(nic.id, nic.name);
      out.push_back(std::move(nic));
    }
  }
}

}  // namespace quorvel::linux_impl
