// A stand-in for quorvel-image-worker, started the same way (--memory N --cpu S --parent P JOB
// ARGUMENT...), whose last argument says how it misbehaves:
//   hang        prints its pid, then waits for ever
//   crash       reports the image's size, then dies by SIGSEGV
//   flood       writes its output for ever
//   fds         writes the numbers of its open descriptors, "0 1 2 3"
//   status-N    exits with status N, having reported nothing
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view how = argv[argc - 1];
  if (how == "hang") {
    std::printf("%d", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (how == "crash") {
    if (::write(3, "image 300 200\n", 14) != 14) return 1;
    std::raise(SIGSEGV);
  }
  if (how == "flood") {
    static char block[1 << 16];
    for (;;)
      if (::write(1, block, sizeof block) < 0) return 1;
  }
  if (how == "fds") {
    DIR* dir = ::opendir("/proc/self/fd");
    std::string listed;
    for (dirent* entry; (entry = ::readdir(dir)) != nullptr;) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(dir)) continue;
      listed += (listed.empty() ? "" : " ") + name;
    }
    ::closedir(dir);
    if (::write(1, listed.data(), listed.size()) < 0) return 1;
    if (::write(3, "done\n", 5) != 5) return 1;
    return 0;
  }
  if (how.starts_with("status-")) return std::atoi(argv[argc - 1] + 7);
  return 2;
}
