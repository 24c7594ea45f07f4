#pragma once
// The image worker's jobs run in the test's own process, through memory files instead of pipes:
// the same jobs, results and report as the real worker, without its process or its limits.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "convert/image_worker_job.hpp"
#include "platform/image_worker.hpp"

namespace quorvel::testing {

class InProcessImageWorker final : public ImageWorker {
 public:
  std::vector<std::vector<std::string>> jobs;  // every job asked for, in order

  ImageWorkerEnd run(const std::vector<std::string>& job, std::string_view input, const ImageWorkerLimits&,
                     std::string& output, const std::function<void(std::string_view)>& report,
                     const std::function<bool()>&) override {
    jobs.push_back(job);
    const int in = ::memfd_create("input", MFD_CLOEXEC), out = ::memfd_create("output", MFD_CLOEXEC),
              said = ::memfd_create("report", MFD_CLOEXEC);
    if (!input.empty() && ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
    ::lseek(in, 0, SEEK_SET);
    const int code = run_image_worker_job(job, in, out, said, [] { return false; });
    std::string lines = read_back(said);
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = std::min(lines.find('\n', at), lines.size());
      report(std::string_view(lines).substr(at, end - at));
      at = end + 1;
    }
    output += read_back(out);
    for (int fd : {in, out, said}) ::close(fd);
    return {ImageWorkerEnd::Kind::Exited, code, {}, {}};
  }

 private:
  static std::string read_back(int fd) {
    std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) text.clear();
    return text;
  }
};

}  // namespace quorvel::testing
