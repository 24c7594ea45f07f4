// drag_preview_probe PATH [WORKER]: makes the drag-out preview of PATH as the program does, in
// the image worker (by default the one of this build, src/main/quorvel-image-worker), and prints
// what it is ("thumbnail W x H" or "page icon"). quorvel-invoke cannot show its cost: the drag
// command answers before the preview is made. Run under /usr/bin/time by image_limits_probe.py
// for its peak resident size and processor time (the worker's, which this process waits for).
#include <cstdio>
#include <filesystem>
#include <string>

#include "convert/image.hpp"
#include "convert/image_jobs.hpp"
#include "convert/preview.hpp"
#include "platform/linux/image_worker_process.hpp"

int main(int argc, char** argv) {
  using namespace quorvel;
  namespace fs = std::filesystem;
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: drag_preview_probe PATH [WORKER]\n");
    return 2;
  }
  const fs::path worker = argc == 3 ? fs::path(argv[2])
                                    : fs::canonical("/proc/self/exe").parent_path() / "../../src/main" /
                                          linux_impl::kImageWorkerName;
  const std::string png = drag_preview(*linux_impl::make_process_image_worker(worker), argv[1], [] { return true; });
  if (png == page_icon_png()) {
    std::printf("page icon\n");
    return 0;
  }
  auto thumb = decode_image_bytes(png, ImageFormat::Png);
  if (!thumb) return 1;
  std::printf("thumbnail %u x %u\n", thumb->width, thumb->height);
  return 0;
}
