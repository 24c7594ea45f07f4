// What libwebp's lossless encoder (the program's settings, convert/encode.cpp) holds per layout:
// for noise (the costliest content) of each layout, square images from 1 to 28 MP, each encoded in
// a child process, whose peak resident size and peak address space grown by the encoding are
// printed in MiB and in bytes a pixel. The figures of convert/job_memory.cpp come from here.
//
// usage: webp_lossless_memory [MEGAPIXELS...]   (release build)
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "convert/image.hpp"

namespace {

using namespace quorvel;

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

void measure(PixelLayout layout, const char* name, double megapixels) {
  const auto side = static_cast<std::uint32_t>(std::sqrt(megapixels * 1e6));
  if (fork() == 0) {
    const long hwm = status_kib("VmHWM:"), peak = status_kib("VmPeak:");
    DecodedImage image;
    image.width = image.height = side;
    image.layout = layout;
    image.pixels.resize(image.row_bytes() * side);
    std::uint32_t seed = 1;
    for (auto& b : image.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::uint64_t written = 0;
    const bool ok = static_cast<bool>(encode_webp(std::move(image), [&](const std::uint8_t*, std::size_t n) { written += n; }));
    const double pixels = double(side) * side, held = status_kib("VmHWM:") - hwm, space = status_kib("VmPeak:") - peak;
    std::printf("%-10s %6.2f MP  held %7.1f MiB %6.2f B/px  address space %7.1f MiB %6.2f B/px  written %.2f B/px%s\n",
                name, pixels / 1e6, held / 1024, held * 1024 / pixels, space / 1024, space * 1024 / pixels,
                double(written) / pixels, ok ? "" : "  (failed)");
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  wait(&status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty())
    for (double mp : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28}) sizes.push_back(mp);
  const struct {
    PixelLayout layout;
    const char* name;
  } layouts[] = {{PixelLayout::Grey, "grey"}, {PixelLayout::GreyAlpha, "grey+alpha"}, {PixelLayout::Rgb, "rgb"},
                 {PixelLayout::Rgba, "rgba"}};
  for (const auto& l : layouts)
    for (double mp : sizes) measure(l.layout, l.name, mp);
}
