// Checks the image jobs' memory figures against what the jobs really hold. For every kind of
// source (PNG of each layout and depth, baseline JPEG, lossless WebP) and every job (estimate_image,
// image_png, convert_image to png/jpeg/webp/pdf, and encode_webp, the page's WebP export, given
// the file as Base64 text), it finds the largest square image the job admits (forged files read
// from their header only), makes a real file of noise (what costs encoders the most memory) at
// that side and at half of it, runs the job in the image worker under the commands' limits, and
// prints the figure worked out from the header beside what the job held: the worker's peak
// resident size, or, for the jobs whose reply this process takes (image_png's text, the page's
// WebP), the reply beside the decoded pixels, which the worker holds while it encodes, where that
// is more; and the worker's largest address space and processor time. The figure must never be
// below what was held, nor far above it, and every job the figure admits must be done under the
// worker's limits (but for colour noise near the limit of the WebP encodings, whose stream libwebp
// sets aside larger than it fills: the worker's address space limit refuses it).
//
// usage: image_job_memory [WORKER] [SOURCE-OR-JOB-NAME...]   (release build; made under $TMPDIR)
//        WORKER: a quorvel-image-worker (by default this build's); names pick sources and jobs
//        ("png-rgba8" "page webp"); none picks all of them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/base64.hpp"
#include "convert/image.hpp"
#include "convert/image_jobs.hpp"
#include "convert/image_worker_protocol.hpp"
#include "convert/job_memory.hpp"
#include "platform/linux/image_worker_process.hpp"
#include "forged_images.hpp"
#include "image_helpers.hpp"
#include "jpeg_writer.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

enum class Kind { Png, Jpeg, Webp };

struct Source {
  const char* name;
  Kind kind;
  PixelLayout layout;  // of the pixels written
  int depth;
};

struct Job {
  const char* name;
  ImageJob job;
  const char* command;
  const char* format;  // convert_image's format, or nullptr
  const char* encoder;  // whose side limit applies: the WebP one for the estimate
};

// What the page's WebP export holds of its input: the file's Base64 text and its bytes. Nothing
// for the jobs that read a file.
std::uint64_t input_bytes(const Job& j, std::uint64_t file_bytes) {
  return j.job == ImageJob::PageWebp ? (file_bytes + 2) / 3 * 4 + file_bytes : 0;
}

int png_colour(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey: return 0;
    case PixelLayout::GreyAlpha: return 4;
    case PixelLayout::Rgb: return 2;
    case PixelLayout::Rgba: return 6;
  }
  return 6;
}

// Lossless WebP of noise takes its samples' bytes and a little more; forged files say a bit more.
std::uint32_t webp_noise_bytes(std::uint32_t side, bool alpha) {
  return static_cast<std::uint32_t>(std::uint64_t(side) * side * (alpha ? 4 : 3) * 101 / 100 + 4096);
}

// At most what a file of noise of this source takes: its samples' bytes and a little more.
std::uint64_t noise_file_bytes(const Source& s, std::uint32_t side) {
  if (s.kind == Kind::Webp) return webp_noise_bytes(side, s.layout == PixelLayout::Rgba);
  return png_encoded_bound(side, side, s.layout, s.depth);
}

// The largest side of a square image of this source that the job admits, from forged files.
std::uint32_t largest_side(const Source& s, const Job& j, const fs::path& folder) {
  const fs::path path = folder / "forged";
  return testing::largest_side([&](std::uint32_t side) {
    const bool alpha = s.layout == PixelLayout::Rgba;
    switch (s.kind) {
      case Kind::Png: testing::forged_png(path, side, side, png_colour(s.layout), s.depth); break;
      case Kind::Jpeg: testing::forged_jpeg(path, side, side, s.layout != PixelLayout::Grey); break;
      case Kind::Webp: testing::forged_webp(path, side, side, alpha, webp_noise_bytes(side, alpha)); break;
    }
    const auto h = testing::read_header(path);
    fs::remove(path);
    return h && encoder_accepts_size(j.encoder, side, side) &&
           job_fits_memory(*h, j.job, input_bytes(j, noise_file_bytes(s, side)));
  });
}

DecodedImage noise(std::uint32_t side, PixelLayout layout, int depth) {
  DecodedImage img;
  img.width = img.height = side;
  img.layout = layout;
  img.bit_depth = static_cast<std::uint8_t>(depth);
  img.pixels.resize(img.row_bytes() * side);
  std::uint32_t seed = 12345;
  for (auto& b : img.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return img;
}

void write_source(const Source& s, std::uint32_t side, const fs::path& path) {
  std::string bytes;
  if (s.kind == Kind::Jpeg) {
    // As cameras and cjpeg write them: baseline, 4:2:0, quality 75.
    const int components = s.layout == PixelLayout::Grey ? 1 : 3;
    std::uint32_t seed = 7;
    auto fill = [&seed](unsigned, std::vector<unsigned char>& row) {
      for (auto& v : row) v = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    };
    bytes = testing::libjpeg_compress(side, side, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB,
                                      [](jpeg_compress_struct&) {}, fill);
  } else {
    bytes = testing::encode_or_die(noise(side, s.layout, s.depth), s.kind == Kind::Png ? "png" : "webp");
  }
  testing::write_bytes(path, bytes);
}

struct Run {
  double held_mib = 0;   // the worker's peak and the reply this process took
  double space_mib = 0;  // the worker's largest address space
  double cpu_s = 0;
  std::string answer;
};

Run run_worker(ImageWorker& worker, const Job& j, const fs::path& source, std::uint64_t pixel_bytes) {
  std::vector<std::string> job;
  std::string text;
  switch (j.job) {
    case ImageJob::Estimate: job = {std::string(image_worker::kEstimate), source.string()}; break;
    case ImageJob::PngText: job = {std::string(image_worker::kPngText), source.string()}; break;
    case ImageJob::PageWebp:
      text = encode_base64(read_file_for_test(source));
      job = {std::string(image_worker::kPageWebp), std::to_string(text.size())};
      break;
    default: job = {std::string(image_worker::kConvert), source.string(), j.format}; break;
  }
  std::string output, refusal;
  bool refused = false;
  std::uint64_t resident = 0, space = 0;
  const ImageWorkerEnd end = worker.run(
      job, text, image_command_limits(), output,
      [&](std::string_view line) {
        if (refused) refusal += "\n" + std::string(line);
        if (line.starts_with("room ")) output.reserve(std::stoull(std::string(line.substr(5))));
        if (line.starts_with("peak ")) std::sscanf(std::string(line).c_str(), "peak %lu %lu", &resident, &space);
        if (line.starts_with("refused ")) refused = true, refusal = line.substr(8);
      },
      [] { return true; });
  Run r;
  const bool reply_held = j.job == ImageJob::PngText || j.job == ImageJob::PageWebp;
  r.held_mib = double(std::max<std::uint64_t>(resident, reply_held ? pixel_bytes + output.size() : 0)) / (1 << 20);
  r.space_mib = double(space) / (1 << 20);
  r.cpu_s = double(end.cpu.count()) / 1000;
  if (end.kind == ImageWorkerEnd::Kind::Exited && end.code == image_worker::kExitDone)
    r.answer = "ok";
  else if (refused)
    r.answer = refusal;
  else if (end.kind == ImageWorkerEnd::Kind::Exited && end.code == image_worker::kExitMemory)
    r.answer = "an allocation failed under the worker's memory limit";
  else
    r.answer = worker_failure_sentence(end, image_command_limits(), std::nullopt);
  if (j.format && r.answer == "ok") fs::remove(output);
  return r;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using namespace quorvel;
  int first_name = 1;
  fs::path worker_path = fs::canonical("/proc/self/exe").parent_path() / "../../src/main" / linux_impl::kImageWorkerName;
  if (argc > 1 && fs::path(argv[1]).filename() == linux_impl::kImageWorkerName) worker_path = argv[first_name++];
  const auto worker = linux_impl::make_process_image_worker(worker_path);
  const Source sources[] = {
      {"png-grey8", Kind::Png, PixelLayout::Grey, 8},   {"png-greyalpha16", Kind::Png, PixelLayout::GreyAlpha, 16},
      {"png-rgb8", Kind::Png, PixelLayout::Rgb, 8},     {"png-rgba8", Kind::Png, PixelLayout::Rgba, 8},
      {"png-rgba16", Kind::Png, PixelLayout::Rgba, 16}, {"jpeg-grey", Kind::Jpeg, PixelLayout::Grey, 8},
      {"jpeg-colour", Kind::Jpeg, PixelLayout::Rgb, 8}, {"webp-rgb", Kind::Webp, PixelLayout::Rgb, 8},
      {"webp-rgba", Kind::Webp, PixelLayout::Rgba, 8},
  };
  const Job jobs[] = {
      {"estimate", ImageJob::Estimate, "estimate_image", nullptr, "webp"},
      {"image_png", ImageJob::PngText, "image_png", nullptr, "png"},
      {"convert png", ImageJob::ConvertPng, "convert_image", "png", "png"},
      {"convert jpeg", ImageJob::ConvertJpeg, "convert_image", "jpeg", "jpeg"},
      {"convert webp", ImageJob::ConvertWebp, "convert_image", "webp", "webp"},
      {"convert pdf", ImageJob::ConvertPdf, "convert_image", "pdf", "pdf"},
      {"page webp", ImageJob::PageWebp, "encode_webp", nullptr, "webp"},
  };
  const fs::path folder = fs::temp_directory_path() / ("quorvel-job-memory-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::printf("%-16s %-13s %7s %9s %9s %7s %9s %7s  %s\n", "source", "job", "side", "figure", "held", "held/",
              "address", "cpu s", "answer");
  std::printf("%-16s %-13s %7s %9s %9s %7s %9s %7s\n", "", "", "", "MiB", "MiB", "figure", "MiB", "");
  // Sources and jobs named on the command line, or all of either kind when none is named.
  auto picked = [&](const std::string& name, const auto& all) {
    bool any_named = false;
    for (int i = first_name; i < argc; ++i) {
      if (name == argv[i]) return true;
      for (const auto& one : all) any_named = any_named || one.name == std::string(argv[i]);
    }
    return !any_named;
  };
  int over = 0;
  for (const auto& s : sources) {
    if (!picked(s.name, sources)) continue;
    for (const auto& j : jobs) {
      if (!picked(j.name, jobs)) continue;
      const std::uint32_t top = largest_side(s, j, folder);
      for (std::uint32_t side : {top / 2, top}) {
        const char* extension = s.kind == Kind::Png ? "png" : s.kind == Kind::Jpeg ? "jpg" : "webp";
        const fs::path source = folder / (std::string("source.") + extension);
        write_source(s, side, source);
        const std::optional<ImageHeader> header = testing::read_header(source);
        const std::uint64_t input = input_bytes(j, fs::file_size(source));
        const double figure = header ? double(job_memory(*header, j.job, input).peak) / (1 << 20) : 0;
        const Run r = run_worker(*worker, j, source, header ? header->pixel_bytes() : 0);
        const double peak = r.held_mib;
        if (peak > figure || r.answer != "ok") ++over;
        std::printf("%-16s %-13s %7u %9.1f %9.1f %7.2f %9.1f %7.2f  %s%s\n", s.name, j.name, side, figure, peak,
                    figure > 0 ? peak / figure : 0.0, r.space_mib, r.cpu_s, r.answer.substr(0, 60).c_str(),
                    peak > figure ? "   <-- above the figure" : "");
        std::fflush(stdout);
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
      }
    }
  }
  fs::remove_all(folder);
  std::printf("%d runs above their figure or not done\n", over);
  return over == 0 ? 0 : 1;
}
