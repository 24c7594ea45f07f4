// drag_preview_probe PATH: makes the drag-out preview of PATH as the blocking pool would, and
// prints what it is ("thumbnail W x H" or "page icon"). quorvel-invoke cannot show its cost: the
// drag command answers before the preview is made. Run under /usr/bin/time by
// image_limits_probe.py for its peak resident size and CPU time.
#include <cstdio>
#include <string>

#include "convert/image.hpp"
#include "dragout/dragout.hpp"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: drag_preview_probe PATH\n");
    return 2;
  }
  const std::string png = drag_preview_png(argv[1]);
  if (png == page_icon_png()) {
    std::printf("page icon\n");
    return 0;
  }
  auto thumb = decode_image_bytes(png, ImageFormat::Png);
  if (!thumb) return 1;
  std::printf("thumbnail %u x %u\n", thumb->width, thumb->height);
  return 0;
}
