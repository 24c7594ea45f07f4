/*
 * Records, under one mutex, the names set_own_variable really set, and filters them out of environ
 * when building the environment for launched programs.
 */
#include "common/own_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace quorvel {
namespace {

std::mutex names_mutex;

std::vector<std::string>& names() {
  static std::vector<std::string> set_here;
  return set_here;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // getenv also finds an inherited empty value, which then stays. A name is recorded only when
  // setenv succeeded.
  if (std::getenv(name) || ::setenv(name, value, 0) != 0) return;
  std::lock_guard lock(names_mutex);
  if (std::find(names().begin(), names().end(), name) == names().end()) names().emplace_back(name);
}

std::vector<std::string> own_variable_names() {
  std::lock_guard lock(names_mutex);
  return names();
}

std::vector<std::string> environment_for_launched_programs() {
  const std::vector<std::string> own = own_variable_names();
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' is taken whole as its name.
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(own.begin(), own.end(), name) == own.end()) out.emplace_back(text);
  }
  return out;
}

}  // namespace quorvel
