#include "notices/record_backlog.hpp"

#include <algorithm>

namespace quorvel {

std::size_t RecordBacklog::bytes_of(const NoticeToRecord& notice) {
  return notice.server.size() + notice.app.size() + notice.summary.size() + notice.body.size();
}

void RecordBacklog::add(NoticeToRecord notice) {
  bytes_ += bytes_of(notice);
  queue_.push_back(std::move(notice));
  while (queue_.size() > 1 && (queue_.size() > kMaxWaiting || bytes_ > kMaxWaitingBytes)) pop_front();
}

bool RecordBacklog::replace(NoticeToRecord notice) {
  // The newest of that id: a server may give an id again once its notification has closed.
  auto same = std::find_if(queue_.rbegin(), queue_.rend(), [&](const NoticeToRecord& waiting) {
    return !waiting.server.empty() && waiting.server == notice.server && waiting.server_id == notice.server_id;
  });
  if (same == queue_.rend()) return false;
  bytes_ -= bytes_of(*same);
  notice.replacing = same->replacing;
  *same = std::move(notice);
  bytes_ += bytes_of(*same);
  while (queue_.size() > 1 && bytes_ > kMaxWaitingBytes) pop_front();
  return true;
}

void RecordBacklog::closed(const std::string& server, std::uint32_t id) {
  for (NoticeToRecord& notice : queue_)
    if (notice.server == server && notice.server_id == id) notice.open = false;
}

void RecordBacklog::server_gone(const std::string& server) {
  for (NoticeToRecord& notice : queue_)
    if (notice.server == server) {
      bytes_ -= bytes_of(notice);
      notice.server.clear();
      notice.open = false;
      bytes_ += bytes_of(notice);
    }
}

void RecordBacklog::pop_front() {
  bytes_ -= bytes_of(queue_.front());
  queue_.pop_front();
}

void RecordBacklog::clear() {
  queue_.clear();
  bytes_ = 0;
}

}  // namespace quorvel
