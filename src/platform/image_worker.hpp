#pragma once
// Image work (decoding, encoding, the drag preview) runs in a process of its own, under limits the
// system enforces on it (memory and processor time) and a bound on its wall time, so that
// whatever a codec does with a hostile file ends there, never in the program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct ImageWorkerLimits {
  std::uint64_t memory_bytes = 0;    // its address space
  std::chrono::seconds cpu{0};       // its processor time
  std::chrono::milliseconds wall{0};  // from its start to its end, whatever it does meanwhile
  std::uint64_t output_bytes = 0;    // the most of its output that is taken
};

// How a worker's run ended.
struct ImageWorkerEnd {
  enum class Kind : std::uint8_t {
    Exited,        // by itself, with `code`
    Signalled,     // by signal `code` (its processor time limit, a crash, the system's out-of-memory killer)
    OutOfTime,     // its wall time passed: it was ended
    Unwanted,      // its caller stopped wanting it: it was ended
    OutputTooLong,  // it wrote more than the limit allows: it was ended
    NotStarted,    // `why` says why
  };
  Kind kind = Kind::NotStarted;
  int code = 0;
  std::chrono::milliseconds cpu{0};  // processor time it used
  std::string why;
};

class ImageWorker {
 public:
  virtual ~ImageWorker() = default;
  // Runs the job `job` (its name and arguments) in a new worker under `limits` and waits for its
  // end; a worker ended early is reaped before this returns. `input` goes to its standard input;
  // what it writes is appended to `output`; each line of its report (without the line break) goes
  // to `report` as it comes, so that the caller can set aside room for the output before it
  // arrives. `still_wanted` is asked a few times a second: false ends the worker. Thread-safe.
  virtual ImageWorkerEnd run(const std::vector<std::string>& job, std::string_view input,
                             const ImageWorkerLimits& limits, std::string& output,
                             const std::function<void(std::string_view line)>& report,
                             const std::function<bool()>& still_wanted) = 0;
};

}  // namespace quorvel
