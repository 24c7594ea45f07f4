#include "app/command.hpp"

namespace quorvel {

// The page's command surface: name, where it runs, and its body. Bodies live in
// app/commands/<feature>.cpp and call into their feature module.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
  };
  return table;
}

}  // namespace quorvel
