#pragma once
// The image worker as a process: `quorvel-image-worker`, started per job by argument vector, with
// its standard input, standard output and report descriptor as its only open files. It sets its
// limits on itself (address space, processor time, no core file) before it reads its job, and
// dies with the thread that started it; the wall bound, a caller that stops wanting it, or
// output past its limit end it with SIGKILL. Every worker is reaped before run() returns.
#include <filesystem>
#include <memory>

#include "platform/image_worker.hpp"

namespace quorvel::linux_impl {

inline constexpr const char* kImageWorkerName = "quorvel-image-worker";

// The worker beside the running executable (the program in src/main/, quorvel-invoke in
// src/tools/: the build puts one beside each).
std::filesystem::path image_worker_beside_program();

// A missing or unusable `program` makes every run end as NotStarted, saying why.
std::shared_ptr<ImageWorker> make_process_image_worker(std::filesystem::path program);

}  // namespace quorvel::linux_impl
