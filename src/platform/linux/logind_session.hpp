#pragma once
// The logind session this process runs in, asked over the system bus whether it is locked.
#include <chrono>
#include <memory>
#include <string>

namespace quorvel::linux_impl {

class LogindSession {
 public:
  // `call_wait`: how long logind may take to answer before it counts as not answering.
  explicit LogindSession(std::chrono::milliseconds call_wait = std::chrono::milliseconds(500));
  ~LogindSession();
  LogindSession(const LogindSession&) = delete;
  LogindSession& operator=(const LogindSession&) = delete;

  // The session's LockedHint; false when logind cannot be asked. After a failure the bus is left
  // alone for a minute, so a machine without logind costs nothing per tick.
  bool locked();

 private:
  struct Bus;
  int call_timeout_ms_;
  std::unique_ptr<Bus> bus_;
  std::string session_path_;
  std::chrono::steady_clock::time_point retry_after_{};
};

}  // namespace quorvel::linux_impl
