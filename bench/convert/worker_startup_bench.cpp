// What running an image job in the image worker costs over running it in the program itself, as
// it was before: the worker's start (a process, its libraries, its limits) and the pipes between.
// Each job runs both ways on a tiny image (where the start is all the difference) and on a 12 MP
// photo-like one; wall time and processor time (this process's and the worker's) per job.
//
// usage: build/default/bench/convert/worker_startup_bench [--benchmark_filter=...]   (release build)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "convert/convert.hpp"
#include "convert/image_jobs.hpp"
#include "convert/preview.hpp"
#include "image_helpers.hpp"
#include "platform/linux/image_worker_process.hpp"

namespace quorvel {
namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path f = [] {
    fs::path p = fs::temp_directory_path() / ("quorvel-startup-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    DecodedImage tiny = testing::make_image(16, 16, PixelLayout::Rgb);
    testing::write_bytes(p / "tiny.png", encode_image(tiny, "png").value());
    DecodedImage photo = testing::make_image(4000, 3000, PixelLayout::Rgb);
    for (std::size_t i = 0; i < photo.pixels.size(); ++i)
      photo.pixels[i] = static_cast<std::uint8_t>((i / 3 % 4000) / 20 + (i / 12000) / 20 + (i * 2654435761u >> 29));
    testing::write_bytes(p / "photo.jpg", encode_image(photo, "jpeg").value());
    return p;
  }();
  return f;
}

namespace {

ImageWorker& worker() {
  static auto w = linux_impl::make_process_image_worker(fs::canonical("/proc/self/exe").parent_path() / "../../src/main" /
                                                        linux_impl::kImageWorkerName);
  return *w;
}

double children_cpu() {
  rusage r{};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

template <class Job>
void run(benchmark::State& state, Job job) {
  const double before = children_cpu();
  for (auto _ : state) benchmark::DoNotOptimize(job());
  state.counters["worker_cpu_ms"] =
      benchmark::Counter((children_cpu() - before) * 1000 / double(state.iterations()));
}

void estimate_in_program(benchmark::State& s, const char* file) {
  run(s, [&] { return estimate_image_blocking(folder() / file).has_value(); });
}
void estimate_in_worker(benchmark::State& s, const char* file) {
  run(s, [&] { return estimate_image(worker(), folder() / file).has_value(); });
}
void png_in_program(benchmark::State& s, const char* file) {
  run(s, [&] { return image_png_blocking(folder() / file, "\"", "\"").has_value(); });
}
void png_in_worker(benchmark::State& s, const char* file) {
  run(s, [&] { return image_png(worker(), folder() / file, "\"", "\"").has_value(); });
}
void preview_in_program(benchmark::State& s, const char* file) {
  run(s, [&] { return preview_png_blocking((folder() / file).string()).size(); });
}
void preview_in_worker(benchmark::State& s, const char* file) {
  run(s, [&] { return drag_preview(worker(), (folder() / file).string(), [] { return true; }).size(); });
}

BENCHMARK_CAPTURE(estimate_in_program, tiny, "tiny.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(estimate_in_worker, tiny, "tiny.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(png_in_program, tiny, "tiny.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(png_in_worker, tiny, "tiny.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview_in_program, tiny, "tiny.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview_in_worker, tiny, "tiny.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(estimate_in_program, photo_12mp, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(estimate_in_worker, photo_12mp, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(png_in_program, photo_12mp, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(png_in_worker, photo_12mp, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(preview_in_program, photo_12mp, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(preview_in_worker, photo_12mp, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  quorvel::folder();  // the images are made before any job is timed
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(quorvel::folder());
}
