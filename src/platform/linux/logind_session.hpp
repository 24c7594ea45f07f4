#pragma once
// The logind session this process runs in, asked over the system bus whether it is locked.
#include <chrono>
#include <memory>
#include <string>

namespace quorvel::linux_impl {

class LogindSession {
 public:
  LogindSession();
  ~LogindSession();
  LogindSession(const LogindSession&) = delete;
  LogindSession& operator=(const LogindSession&) = delete;

  // The session's LockedHint; false when logind cannot be asked. After a failure the bus is left
  // alone for a minute, so a machine without logind costs nothing per tick.
  bool locked();

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
  std::string session_path_;
  std::chrono::steady_clock::time_point retry_after_{};
};

}  // namespace quorvel::linux_impl
