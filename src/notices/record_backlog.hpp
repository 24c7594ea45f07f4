#pragma once
// Notifications seen on the bus but not yet in the notices database: while another process holds
// the database (or it cannot be opened yet) they wait here in arrival order, and are written once
// it can be. Bounded: the database keeps only the newest NoticeStore::kKeptRows rows, so no more
// than that wait, and their texts together stay below a memory bound.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "notices/store.hpp"

namespace quorvel {

struct NoticeToRecord {
  std::string server;                     // the issuing server's unique bus name; empty once that server has gone
  std::uint32_t server_id = 0;            // the server's id for it
  std::optional<std::int64_t> replacing;  // the row of a written notification it replaces
  std::string app, summary, body;
  std::int64_t arrival_unix_ms = 0;
  bool open = true;  // the server still shows it
};

class RecordBacklog {
 public:
  static constexpr std::size_t kMaxWaiting = NoticeStore::kKeptRows;
  static constexpr std::size_t kMaxWaitingBytes = 8 << 20;

  // Queues a notification; the oldest ones give way when the bounds are passed (the newest always
  // stays).
  void add(NoticeToRecord notice);
  // A replacement of a notification still waiting here (the same server and id) takes its place,
  // since that one has no row yet; false when none is waiting.
  bool replace(NoticeToRecord notice);
  // The server reports the notification closed, or has left the bus.
  void closed(const std::string& server, std::uint32_t id);
  void server_gone(const std::string& server);

  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  const NoticeToRecord& front() const { return queue_.front(); }
  // Oldest first.
  auto begin() const { return queue_.begin(); }
  auto end() const { return queue_.end(); }
  void pop_front();
  void clear();

 private:
  static std::size_t bytes_of(const NoticeToRecord& notice);
  std::deque<NoticeToRecord> queue_;
  std::size_t bytes_ = 0;
};

}  // namespace quorvel
