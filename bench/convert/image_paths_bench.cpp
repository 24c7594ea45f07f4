// Images through every path that decodes them: the decoder as the fuzz target calls it, the
// shelf's jobs (estimate, PNG export, conversion), the page's WebP export and the drag-out
// preview. The inputs: two seeds of the image fuzz target that declare a frame far larger than their
// few hundred bytes of scan (Huffman coding, 20036 x 18757, refused; arithmetic coding, 4104 x 4104,
// decoded as the zeros an arithmetic scan ends in), and a valid 20 MP photo-like JPEG
// (5472 x 3648, 4:2:0, quality 92, as a camera writes it), made under $TMPDIR and removed after.
// Run by hand; compare_image_paths.py runs an old build's binary and a new one side by side.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "convert/base64.hpp"
#include "convert/convert.hpp"
#include "convert/image.hpp"
#include "convert/preview.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quorvel-image-paths-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fuzz seed without the byte that picks the target's extension guess, as a .jpg file.
fs::path seed(const char* name) {
  const fs::path out = folder() / (std::string(name) + ".jpg");
  if (!fs::exists(out)) {
    const std::string bytes = read_file(fs::path(QUORVEL_SOURCE_DIR) / "fuzz/convert/corpus/image_header_fuzz" / name);
    std::ofstream(out, std::ios::binary) << bytes.substr(1);
  }
  return out;
}

fs::path huffman_short_scan() { return seed("jpeg-huge-frame-short-scan"); }
fs::path arithmetic_short_scan() { return seed("jpeg-arithmetic-frame-beyond-its-scan"); }

fs::path photo() {
  const fs::path out = folder() / "photo-20mp.jpg";
  if (fs::exists(out)) return out;
  constexpr unsigned kWidth = 5472, kHeight = 3648;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  FILE* file = std::fopen(out.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Smooth shapes with fine grain, roughly what a sensor gives: neither flat nor noise.
  std::vector<unsigned char> row(kWidth * 3);
  unsigned seed = 1;
  while (cinfo.next_scanline < kHeight) {
    const unsigned y = cinfo.next_scanline;
    for (unsigned x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      const int shape = static_cast<int>(((x / 7) ^ (y / 11)) & 63);
      row[x * 3 + 0] = static_cast<unsigned char>(std::clamp(int(x * 200 / kWidth) + shape + grain, 0, 255));
      row[x * 3 + 1] = static_cast<unsigned char>(std::clamp(int(y * 200 / kHeight) + grain, 0, 255));
      row[x * 3 + 2] = static_cast<unsigned char>(std::clamp(128 + shape - grain, 0, 255));
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
  return out;
}

template <class Job>
void run(benchmark::State& state, const fs::path& path, Job job) {
  const std::string bytes = read_file(path);
  std::string answer;
  for (auto _ : state) answer = job(path, bytes);
  state.SetLabel(answer.substr(0, 70));
}

std::string outcome(const auto& result) { return result ? std::string("decoded") : "refused: " + result.error(); }

void register_paths(const char* input, fs::path (*make)(), bool photo_only_decodes) {
  auto add = [&](const std::string& name, auto job) {
    benchmark::RegisterBenchmark((std::string(input) + "/" + name).c_str(),
                                 [make, job](benchmark::State& state) { run(state, make(), job); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  };
  add("decode_image_bytes",
      [](const fs::path&, const std::string& bytes) { return outcome(decode_image_bytes(bytes, ImageFormat::Jpeg)); });
  add("decode_image_file", [](const fs::path& path, const std::string&) { return outcome(decode_image_file(path)); });
  if (photo_only_decodes) return;
  add("estimate_image", [](const fs::path& path, const std::string&) {
    auto r = estimate_image_blocking(path);
    return r ? std::string("estimated") : "refused: " + r.error();
  });
  add("image_png", [](const fs::path& path, const std::string&) {
    auto r = image_png_blocking(path);
    return r ? std::string("encoded") : "refused: " + r.error();
  });
  for (const char* format : {"png", "jpeg", "webp", "pdf"})
    add(std::string("convert_image_") + format, [format](const fs::path& path, const std::string&) {
      auto r = convert_image_blocking(path, format);
      if (r) fs::remove(*r);
      return r ? std::string("converted") : "refused: " + r.error();
    });
  add("encode_webp", [](const fs::path&, const std::string& bytes) {
    auto r = page_webp_blocking(encode_base64(bytes));
    return r ? std::string("encoded") : "refused: " + r.error();
  });
  add("drag_preview_png", [](const fs::path& path, const std::string&) {
    const std::string png = preview_png_blocking(path);
    return png == page_icon_png() ? std::string("page icon (refused)") : "image preview";
  });
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using namespace quorvel;
  register_paths("huffman_short_scan", huffman_short_scan, false);
  register_paths("arithmetic_short_scan", arithmetic_short_scan, false);
  register_paths("photo_20mp", photo, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder());
  return 0;
}
