// The music tool's queue output: any bytes, answered for the queue and for the lookup.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/queue.hpp"

namespace {

class ScriptedTool final : public quorvel::MusicCli {
 public:
  explicit ScriptedTool(std::string out) : out_(std::move(out)) {}
  std::optional<std::string> run(const std::vector<std::string>&) override { return out_; }

 private:
  std::string out_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScriptedTool tool(std::string(reinterpret_cast<const char*>(data), size));
  const auto list = quorvel::media_queue(&tool);
  if (list.size() > 41) __builtin_trap();
  for (const auto& t : list)
    if (t.name.empty() || t.uri.rfind("spotify:track:", 0) != 0) __builtin_trap();
  (void)quorvel::dump_compact(quorvel::queue_json(list));
  return 0;
}
