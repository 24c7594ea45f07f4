#include "support/fifo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace quorvel::testing {

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool ends_without_waiting(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& work,
                          std::chrono::seconds bound) {
  std::packaged_task<void()> task(work);
  std::future<void> ended = task.get_future();
  std::thread runner(std::move(task));
  const bool in_time = ended.wait_for(bound) == std::future_status::ready;
  while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    for (const auto& fifo : fifos) {
      // A reader waiting in open() goes on once a writer comes; one waiting in read() once there
      // is something to read. Either then reads an end of file.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      static const char zeros[4096] = {};
      (void)!::write(fd, zeros, sizeof zeros);
      ::close(fd);
    }
  runner.join();
  ended.get();
  return in_time;
}

}  // namespace quorvel::testing
