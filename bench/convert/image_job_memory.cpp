// Checks the image jobs' memory figures against what the jobs really hold. For every kind of
// source (PNG of each layout and depth, baseline JPEG, lossless WebP) and every job (estimate_image,
// image_png, convert_image to png/jpeg/webp/pdf, and encode_webp, the page's WebP export, given
// the file as Base64 text on stdin), it finds the largest square image the job admits (forged
// files read from their header only), makes a real file of noise (what costs encoders the most
// memory) at that side and at half of it, runs the job through quorvel-invoke, and prints the
// figure worked out from the header beside the process's measured peak resident size and CPU time.
// The figure must never be below the peak, nor far above it.
//
// usage: image_job_memory QUORVEL-INVOKE [SOURCE-OR-JOB-NAME...]   (release build; made under $TMPDIR)
//        names pick sources and jobs ("png-rgba8" "page webp"); none picks all of them.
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
#include "convert/job_memory.hpp"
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
  long peak_kib = 0;
  double cpu_s = 0;
  std::string answer;
};

Run run_invoke(const char* invoke, const Job& j, const fs::path& source) {
  std::string args;
  fs::path args_file;
  if (j.job == ImageJob::PageWebp) {
    // Longer than an argument may be: handed over on stdin.
    args_file = source.string() + ".json";
    testing::write_bytes(args_file, "{\"data\":\"" + encode_base64(read_file_for_test(source)) + "\"}");
    args = "-";
  } else {
    args = "{\"path\":\"" + source.string() + "\"";
    if (j.format) args += std::string(",\"format\":\"") + j.format + "\"";
    args += "}";
  }
  int err[2];
  if (::pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (!args_file.empty()) ::dup2(::open(args_file.c_str(), O_RDONLY), 0);
    ::execl(invoke, invoke, j.command, args.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(err[1]);
  std::string sentence;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
    sentence.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  Run r;
  r.peak_kib = usage.ru_maxrss;
  r.cpu_s = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  while (!sentence.empty() && sentence.back() == '\n') sentence.pop_back();
  r.answer = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : sentence.substr(sentence.rfind('\n') + 1);
  return r;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc < 2) {
    std::fprintf(stderr, "usage: image_job_memory QUORVEL-INVOKE [SOURCE-OR-JOB-NAME...]\n");
    return 2;
  }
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
  std::printf("%-16s %-13s %7s %9s %9s %7s %7s  %s\n", "source", "job", "side", "figure", "peak", "peak/", "cpu s",
              "answer");
  std::printf("%-16s %-13s %7s %9s %9s %7s %7s\n", "", "", "", "MiB", "MiB", "figure", "");
  // Sources and jobs named on the command line, or all of either kind when none is named.
  auto picked = [&](const std::string& name, const auto& all) {
    bool any_named = false;
    for (int i = 2; i < argc; ++i) {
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
        const Run r = run_invoke(argv[1], j, source);
        const double peak = r.peak_kib / 1024.0;
        if (peak > figure) ++over;
        std::printf("%-16s %-13s %7u %9.1f %9.1f %7.2f %7.2f  %s%s\n", s.name, j.name, side, figure, peak,
                    figure > 0 ? peak / figure : 0.0, r.cpu_s, r.answer.substr(0, 60).c_str(),
                    peak > figure ? "   <-- above the figure" : "");
        std::fflush(stdout);
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
      }
    }
  }
  fs::remove_all(folder);
  std::printf("%d runs above their figure\n", over);
  return over == 0 ? 0 : 1;
}
