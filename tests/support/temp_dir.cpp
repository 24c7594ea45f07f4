/*
 * Gives tests a uniquely named temporary folder that is removed on destruction, an environment
 * variable that is restored on destruction, and the path of a test fixture.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace quorvel::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  // create_directory returns false for a name that already exists, so another random name is
  // tried, up to 100 times, before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("quorvel-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_old_ = true;
    // The old value is copied before setenv, since the getenv pointer may not survive it.
    old_ = old;
  }
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_old_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

fs::path fixture_path(const std::string& relative) {
#ifdef QUORVEL_SOURCE_DIR
  // Without the macro, the path is relative to the working folder, so tests must then run from the
  // source root.
  return fs::path(QUORVEL_SOURCE_DIR) / "tests" / "fixtures" / relative;
#else
  return fs::path("tests/fixtures") / relative;
#endif
}

}  // namespace quorvel::testing
