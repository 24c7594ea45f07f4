/*
 * Installs an empty SIGXFSZ handler with SA_RESTART, so an oversized write fails with EFBIG
 * instead of ending the process.
 */
#include "common/file_size_signal.hpp"

#include <signal.h>

namespace quorvel {

namespace {
void ignore_signal(int) {}
}  // namespace

void survive_file_size_limit() {
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace quorvel
