// JPEGs as cjpeg (libjpeg-turbo) writes them, through the program's decoder and through djpeg side
// by side: every mode (baseline, optimised Huffman tables, progressive, arithmetic, arithmetic
// progressive), 4:2:0 and 4:4:4 sampling, a restart marker every MCU row, flat, gradient and
// photo-like pictures of 12, 24 and 48 MP; then hostile files (the fuzz seeds and frames enlarged
// beyond their scans, up to the memory limit; scans past the work budget). Each decode runs in a
// fresh process, whose peak resident size is the memory figure; the time is the decode's own.
// Prints a Markdown table. Run by hand on a release build:
//   build/default/bench/convert/jpeg_encoders_bench [--sizes 12,24,48]
// cjpeg and djpeg come from the Debian package libjpeg-turbo-progs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "convert/image.hpp"
#include "jpeg_writer.hpp"

extern char** environ;

namespace quorvel {
namespace {
namespace fs = std::filesystem;

fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quorvel-jpeg-encoders-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

struct Run {
  int status = -1;
  std::string out;
  double ms = 0;
  long peak_mib = 0;
};

// Runs argv to its end with its output captured: exit status, wall time and peak resident size.
Run run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Run r;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, n);
  ::close(pipe_fds[0]);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_mib = usage.ru_maxrss / 1024;
  return r;
}

enum class Picture { Flat, Gradient, Photo };
const char* name_of(Picture p) { return p == Picture::Flat ? "flat" : p == Picture::Gradient ? "gradient" : "photo"; }

struct Size {
  int mp;
  unsigned width, height;
};

// The picture as a PPM file for cjpeg. The photo-like one: smooth shapes with fine grain, roughly
// what a sensor gives, neither flat nor noise.
fs::path picture(Picture p, const Size& size) {
  const fs::path path = folder() / (std::string(name_of(p)) + "-" + std::to_string(size.mp) + ".ppm");
  if (fs::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << size.width << ' ' << size.height << "\n255\n";
  std::vector<unsigned char> row(size.width * 3);
  unsigned seed = 1;
  for (unsigned y = 0; y < size.height; ++y) {
    for (unsigned x = 0; x < size.width; ++x) {
      unsigned char* px = &row[x * 3];
      switch (p) {
        case Picture::Flat: px[0] = px[1] = px[2] = 255; break;
        case Picture::Gradient:
          px[0] = static_cast<unsigned char>(40 + x * 120 / size.width);
          px[1] = static_cast<unsigned char>(90 + y * 100 / size.height);
          px[2] = static_cast<unsigned char>(220 - (x + y) * 60 / (size.width + size.height));
          break;
        case Picture::Photo: {
          seed = seed * 1664525u + 1013904223u;
          const int grain = static_cast<int>(seed >> 28) - 8;
          const int shape = static_cast<int>(((x / 7) ^ (y / 11)) & 63);
          px[0] = static_cast<unsigned char>(std::clamp(int(x * 200 / size.width) + shape + grain, 0, 255));
          px[1] = static_cast<unsigned char>(std::clamp(int(y * 200 / size.height) + grain, 0, 255));
          px[2] = static_cast<unsigned char>(std::clamp(128 + shape - grain, 0, 255));
          break;
        }
      }
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  return path;
}

std::string self;  // this program, run again to decode one file

void print_row(const std::string& what, const fs::path& jpeg) {
  const Run ours = run({self, "--decode", jpeg.string()});
  const Run djpeg = run({"djpeg", "-outfile", "/dev/null", jpeg.string()});
  double decode_ms = 0;
  char answer[200] = {};
  std::sscanf(ours.out.c_str(), "%lf %199[^\n]", &decode_ms, answer);
  std::printf("| %s | %llu | %.0f | %ld | %.0f | %ld | %s |\n", what.c_str(),
              static_cast<unsigned long long>(fs::file_size(jpeg)), decode_ms, ours.peak_mib, djpeg.ms,
              djpeg.peak_mib, ours.status == 0 ? answer : "(the decoding process failed)");
  std::fflush(stdout);
}

int decode_one(const char* path) {
  const auto start = std::chrono::steady_clock::now();
  auto image = decode_image_file(path);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f %s\n", ms, image ? "read" : ("refused: " + image.error()).c_str());
  return 0;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A grey arithmetic-coded 1024 x 1024 file: sequential, or progressive with a DC scan and 24 scans
// of one AC coefficient each; `detail` repeats one 8 x 8 tile of noise at quality 100, so every
// block codes all its coefficients, else the picture is a mild pattern.
std::string grey_arithmetic(bool progressive, bool detail) {
  std::vector<jpeg_scan_info> scans = {{1, {0}, 0, 0, 0, 0}};
  for (int k = 1; k <= 24; ++k) scans.push_back({1, {0}, k, k, 0, 0});
  return testing::libjpeg_compress(
      1024, 1024, 1, JCS_GRAYSCALE,
      [&](jpeg_compress_struct& cinfo) {
        cinfo.arith_code = TRUE;
        if (detail) jpeg_set_quality(&cinfo, 100, TRUE);
        if (progressive) {
          cinfo.scan_info = scans.data();
          cinfo.num_scans = static_cast<int>(scans.size());
        }
      },
      [&](unsigned y, std::vector<unsigned char>& row) {
        for (unsigned x = 0; x < row.size(); ++x)
          row[x] = static_cast<unsigned char>(detail ? ((x % 8) * 97 + (y % 8) * 61 + (x % 8) * (y % 8) * 13) % 251
                                                     : x * 7 + y * 3);
      });
}

// The file with its frame header saying `width` x `height`.
std::string with_frame(const std::string& jpeg, unsigned width, unsigned height) {
  return testing::with_frame(jpeg, width, height).value_or(jpeg);
}

// The file with its (only) scan's data cut to `keep` bytes and the end marker after it.
std::string scan_cut(const std::string& jpeg, std::size_t keep) {
  const auto sos = jpeg.find("\xFF\xDA");
  const std::size_t data = sos + 2 + ((static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]));
  std::string cut = jpeg.substr(0, data + keep);
  while (!cut.empty() && static_cast<unsigned char>(cut.back()) == 0xFF) cut.pop_back();
  return cut + "\xFF\xD9";
}

void hostile_row(const std::string& what, const std::string& bytes) {
  const fs::path path = folder() / "hostile.jpg";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  print_row(what, path);
}

// The hostile rows: the fuzz seeds, arithmetic scans cut short in frames up to the memory limit,
// and scans past the work budget.
void hostile_rows() {
  const fs::path seeds = fs::path(QUORVEL_SOURCE_DIR) / "fuzz/convert/corpus/image_header_fuzz";
  auto seed = [&](const char* name) { return read_all(seeds / name).substr(1); };  // byte 1 picks a guess
  hostile_row("fuzz seed jpeg-huge-frame-short-scan (Huffman, 20036 x 18757 frame)", seed("jpeg-huge-frame-short-scan"));
  const std::string arithmetic = seed("jpeg-arithmetic-frame-beyond-its-scan");
  hostile_row("fuzz seed jpeg-arithmetic-frame-beyond-its-scan (4104 x 4104 frame)", arithmetic);
  hostile_row("the same seed, 20036 x 18757 frame", with_frame(arithmetic, 20036, 18757));
  // Once its contexts learnt a detailed tile, a scan that runs out decodes every block whole.
  const std::string tile = grey_arithmetic(false, true);
  hostile_row("arithmetic grey tile 1 MP, whole", tile);
  hostile_row("arithmetic grey tile, scan cut to 2 KB, 1 MP frame", scan_cut(tile, 2048));
  hostile_row("arithmetic grey tile, scan cut to 2 KB, 23000 x 23000 frame (the memory limit)",
              with_frame(scan_cut(tile, 2048), 23000, 23000));
  const std::string scans = grey_arithmetic(true, false);
  hostile_row("arithmetic progressive, 25 scans, 1 MP", scans);
  hostile_row("arithmetic progressive, 25 scans, 8192 x 8192 frame", with_frame(scans, 8192, 8192));
}

int bench(const std::vector<int>& sizes_mp) {
  const Size all[] = {{12, 4000, 3000}, {24, 6000, 4000}, {48, 8000, 6000}};
  struct Mode {
    const char* name;
    std::vector<std::string> options;
    bool every_size = true;  // the restart rows run at the largest size only
  };
  const Mode modes[] = {
      {"baseline 4:2:0", {}},
      {"baseline 4:4:4", {"-sample", "1x1"}},
      {"optimize 4:2:0", {"-optimize"}},
      {"optimize 4:4:4", {"-optimize", "-sample", "1x1"}},
      {"progressive 4:2:0", {"-progressive"}},
      {"progressive 4:4:4", {"-progressive", "-sample", "1x1"}},
      {"arithmetic 4:2:0", {"-arithmetic"}},
      {"arithmetic 4:4:4", {"-arithmetic", "-sample", "1x1"}},
      {"arithmetic progressive 4:2:0", {"-arithmetic", "-progressive"}},
      {"arithmetic progressive 4:4:4", {"-arithmetic", "-progressive", "-sample", "1x1"}},
      {"baseline 4:2:0, restart every row", {"-restart", "1"}, false},
      {"arithmetic 4:2:0, restart every row", {"-arithmetic", "-restart", "1"}, false},
  };
  std::printf("| file | bytes | decode ms | peak MiB | djpeg ms | djpeg peak MiB | answer |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---|\n");
  const int largest = *std::max_element(sizes_mp.begin(), sizes_mp.end());
  for (const Size& size : all) {
    if (std::find(sizes_mp.begin(), sizes_mp.end(), size.mp) == sizes_mp.end()) continue;
    for (Picture p : {Picture::Flat, Picture::Gradient, Picture::Photo}) {
      const fs::path source = picture(p, size);
      for (const Mode& mode : modes) {
        if (!mode.every_size && size.mp != largest) continue;
        const fs::path jpeg = folder() / (std::string(name_of(p)) + "-" + std::to_string(size.mp) + "-" +
                                          std::to_string(&mode - modes) + ".jpg");
        std::vector<std::string> encode = {"cjpeg"};
        encode.insert(encode.end(), mode.options.begin(), mode.options.end());
        encode.insert(encode.end(), {"-outfile", jpeg.string(), source.string()});
        if (run(encode).status != 0) {
          std::fprintf(stderr, "cjpeg failed (is libjpeg-turbo-progs installed?)\n");
          return 1;
        }
        print_row(std::string(mode.name) + ", " + name_of(p) + ", " + std::to_string(size.mp) + " MP", jpeg);
      }
      fs::remove(source);
    }
  }
  hostile_rows();
  return 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc == 3 && std::string(argv[1]) == "--decode") return decode_one(argv[2]);
  self = fs::read_symlink("/proc/self/exe").string();
  std::vector<int> sizes = {12, 24, 48};
  if (argc == 3 && std::string(argv[1]) == "--sizes") {
    sizes.clear();
    std::string list = argv[2];
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      sizes.push_back(std::atoi(list.substr(at, comma - at).c_str()));
      at = comma + 1;
    }
  }
  const int status = bench(sizes);
  fs::remove_all(folder());
  return status;
}
