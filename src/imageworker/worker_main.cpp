// quorvel-image-worker --memory BYTES --cpu SECONDS --parent PID JOB [ARGUMENT...]
// Runs one image job (convert/image_worker_protocol.hpp) for the program that started it, under
// limits it sets on itself before it reads anything of the job: its address space (BYTES), its
// processor time (SECONDS, then SIGXCPU), no core file, and files it writes of at most 1 GiB. It
// dies with the thread that started it (PID's), and is meant to be started by nothing else.
#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_size_signal.hpp"
#include "convert/image_worker_job.hpp"
#include "convert/image_worker_protocol.hpp"
#include "imageworker/allocation_watch.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_SANITIZED 1
#endif
#endif

namespace quorvel {
namespace {

// Far above any copy a job writes (the longest, a PNG of the largest image the memory limit
// admits, is about 520 MB).
constexpr rlim_t kLargestFileBytes = 1ull << 30;
// The estimate's second thread, and any a codec starts: the codecs keep their large state on the
// heap, and the default of 8 MiB would count against the address space.
constexpr std::size_t kThreadStackBytes = 2 << 20;

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool lower_limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit now{};
  if (::getrlimit(resource, &now) != 0) return false;
  const rlimit wanted{std::min(soft, now.rlim_max), std::min(hard, now.rlim_max)};
  return ::setrlimit(resource, &wanted) == 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using namespace quorvel;
  std::optional<std::uint64_t> memory, cpu, parent;
  int next = 1;
  for (; next + 1 < argc; next += 2) {
    const std::string_view option = argv[next];
    std::optional<std::uint64_t>* value = option == "--memory" ? &memory
                                          : option == "--cpu"  ? &cpu
                                          : option == "--parent" ? &parent
                                                                 : nullptr;
    if (!value) break;
    *value = decimal(argv[next + 1]);
    if (!*value) return image_worker::kExitUsage;
  }
  if (!memory || !cpu || !parent || *cpu == 0 || next >= argc) return image_worker::kExitUsage;

  // Gone with the thread that started it; one that is gone already is no caller.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (static_cast<std::uint64_t>(::getppid()) != *parent) return image_worker::kExitUsage;

  bool limited = lower_limit(RLIMIT_CORE, 0, 0) && lower_limit(RLIMIT_FSIZE, kLargestFileBytes, kLargestFileBytes) &&
                 lower_limit(RLIMIT_CPU, *cpu, *cpu + 1);
#ifndef QUORVEL_SANITIZED
  // The sanitizers' shadow memory takes terabytes of address space: their builds go without.
  limited = limited && lower_limit(RLIMIT_AS, *memory, *memory);
#endif
  if (!limited) return image_worker::kExitUsage;

  // One heap for every thread (another arena reserves 64 MiB of address space), and large blocks
  // given back to the system when freed, so that the address space follows what is held.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  pthread_attr_t threads;
  if (::pthread_attr_init(&threads) == 0) {
    ::pthread_attr_setstacksize(&threads, kThreadStackBytes);
    ::pthread_setattr_default_np(&threads);
    ::pthread_attr_destroy(&threads);
  }
  // A write past the file-size limit fails with "File too large", reported as the job's refusal.
  survive_file_size_limit();

  const std::vector<std::string> job(argv + next, argv + argc);
  return run_image_worker_job(job, STDIN_FILENO, STDOUT_FILENO, image_worker::kReportFd,
                              [] { return quorvel_allocation_refused() != 0; });
}
