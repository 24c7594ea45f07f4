/*
 * Runs one image job inside the worker and reports on it. run dispatches on the first argument to
 * the estimate, PNG text, conversion, page WebP or preview job. The job's bytes go to output_fd,
 * and short lines ("image", "room", "peak", then "done", "memory" or "refused") go through Job to
 * report_fd. Every ending passes through finish or out_of_memory, which write the peak line before
 * the last line and pick the exit code. run_image_worker_job turns exceptions into those same
 * endings.
 */
#include "convert/image_worker_job.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <new>
#include <system_error>
#include <string_view>

#include "convert/convert.hpp"
#include "convert/image_worker_protocol.hpp"
#include "convert/preview.hpp"

namespace quorvel {

namespace {

using namespace image_worker;

// A write that fails (the host gone) needs no answer: the worker ends by SIGPIPE, or the host has
// stopped reading anyway.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Sizes the string once to `length`; at end of input or on a read error it keeps only the bytes
// that came, so the text can be shorter than asked.
std::string read_exactly(int fd, std::size_t length) {
  std::string text;
  text.resize_and_overwrite(length, [fd](char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, out + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  });
  return text;
}

// Accepts only a string made wholly of digits; an empty string fails too, since from_chars reports
// an error when it reads no digit.
std::optional<std::uint64_t> read_decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

class Job {
 public:
  // `allocation_failed` is held by reference, so the function it refers to must outlive the Job.
  Job(int output_fd, int report_fd, const std::function<bool()>& allocation_failed)
      : output_fd_(output_fd), report_fd_(report_fd), allocation_failed_(allocation_failed) {}

  void output(std::string_view bytes) const { write_all(output_fd_, bytes); }
  ByteSink output_sink() const {
    return [this](const std::uint8_t* data, std::size_t size) {
      output(std::string_view(reinterpret_cast<const char*>(data), size));
    };
  }
  // Called by a job once it has checked the header: the size line lets the host name the image in
  // its sentences, and a room line, sent only for a nonzero room, announces the output length the
  // host may reserve.
  JobAdmitted admitted() const {
    return [this](std::uint32_t width, std::uint32_t height, std::uint64_t room) {
      report("image " + std::to_string(width) + " " + std::to_string(height) + "\n");
      if (room > 0) report("room " + std::to_string(room) + "\n");
    };
  }

  int finish(const Status& status) const {
    // A codec that could not allocate says so in its own words, or as damaged data (libwebp's
    // simple decoder): the limit is the reason.
    if (!status && allocation_failed_ && allocation_failed_()) return out_of_memory();
    report_peak();
    if (status) {
      report("done\n");
      return kExitDone;
    }
    // The sentence gets no newline; the host takes every line after "refused " as part of it.
    report("refused " + status.error());
    return kExitRefused;
  }
  int out_of_memory() const {
    report_peak();
    report("memory\n");
    return kExitMemory;
  }

 private:
  // VmHWM (peak resident) and VmPeak (peak address space) are given in kB, hence the factor 1024;
  // a missing line leaves 0.
  void report_peak() const {
    std::ifstream status("/proc/self/status");
    std::uint64_t resident = 0, space = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) resident = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
      if (line.starts_with("VmPeak:")) space = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    report("peak " + std::to_string(resident) + " " + std::to_string(space) + "\n");
  }

  void report(std::string_view line) const { write_all(report_fd_, line); }

  int output_fd_;
  int report_fd_;
  const std::function<bool()>& allocation_failed_;
};

int run(const std::vector<std::string>& args, int input_fd, const Job& job) {
  const std::string_view name = args.empty() ? std::string_view() : std::string_view(args[0]);
  if (name == kEstimate && args.size() == 2) {
    auto estimate = estimate_image_blocking(args[1], job.admitted());
    if (estimate)
      job.output(std::to_string(estimate->jpeg) + " " + std::to_string(estimate->png) + " " +
                 std::to_string(estimate->webp) + " " + std::to_string(estimate->pdf));
    return job.finish(estimate ? Status() : Status(fail(estimate.error())));
  }
  if (name == kPngText && args.size() == 2) return job.finish(image_png_text(args[1], job.output_sink(), job.admitted()));
  if (name == kConvert && args.size() == 3) {
    auto written = convert_image_blocking(args[1], args[2], job.admitted());
    if (written) job.output(*written);
    return job.finish(written ? Status() : Status(fail(written.error())));
  }
  if (name == kPageWebp && args.size() == 2) {
    const auto length = read_decimal(args[1]);
    if (!length) return kExitUsage;
    // Read whole at its known length: grown piece by piece, the text would be held twice as it moves.
    const std::string text = read_exactly(input_fd, static_cast<std::size_t>(*length));
    return job.finish(page_webp_stream(text, job.output_sink(), job.admitted()));
  }
  if (name == kPreview && args.size() == 2) {
    // Always finishes as done whatever bytes come back; the host checks the PNG signature and
    // falls back to the page icon.
    job.output(preview_png_blocking(args[1]));
    return job.finish({});
  }
  // An unknown name or a wrong argument count ends with the usage code and no report line.
  return kExitUsage;
}

}  // namespace

int run_image_worker_job(const std::vector<std::string>& args, int input_fd, int output_fd, int report_fd,
                         const std::function<bool()>& allocation_failed) {
  const Job job(output_fd, report_fd, allocation_failed);
  try {
    return run(args, input_fd, job);
  } catch (const std::bad_alloc&) {
    return job.out_of_memory();
  } catch (const std::system_error& e) {
    // A thread (the estimate's second) whose stack the address space has no room for.
    if (e.code() == std::errc::resource_unavailable_try_again) return job.out_of_memory();
    return job.finish(fail(e.what()));
  } catch (const std::exception& e) {
    return job.finish(fail(e.what()));
  }
}

}  // namespace quorvel
