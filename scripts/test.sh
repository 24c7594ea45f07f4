#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test once:
#   the program (optimised) and its end-to-end tests under Xvfb;
#   the interface suites (typecheck, lint, Vitest, Playwright);
#   the unit and integration tests, built with AddressSanitizer + UndefinedBehaviorSanitizer;
#   the libFuzzer targets for a few seconds each.
# Each test is compiled once: the optimised build leaves the unit and integration tests to the
# sanitizer build. ccache, when present, keeps what earlier builds compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Suites that mostly wait on their peers (D-Bus, X, sound servers) overlap well even on two cores.
test_jobs=$((jobs < 4 ? 4 : jobs))

bash scripts/install-deps.sh

if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  # Clones in other folders share the cache; the file names in debug info may then be another clone's.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
started=$SECONDS
stage() { echo "== $1 (at $((SECONDS - started)) s)"; }

# Vitest gives each worker process a fixed minute to start (not a setting), and on a machine busy
# enough one can take longer: its test files then never run, and the run ends with "Failed to start
# forks worker for test files …". unstarted_test_files LOG prints those files when that is all that
# went wrong (no test failed, no other error), and nothing otherwise.
unstarted_test_files() {
  local plain files count
  plain=$(sed 's/\x1b\[[0-9;]*m//g' "$1")
  files=$(grep -oP 'Failed to start \w+ worker for test files \K.*(?=\.$)' <<<"$plain" | tr ',' '\n' | sed 's/^ *//' | sort -u)
  count=$(grep -cP 'Failed to start \w+ worker for test files' <<<"$plain" || true)
  [[ -n $files ]] || return 0
  grep -qP '^\s*(Test Files|Tests)\s.*\bfailed\b' <<<"$plain" && return 0
  grep -qP "^\s*Errors\s+$count errors?\b" <<<"$plain" || return 0
  echo "$files"
}
# The interface's Vitest suites; the files whose worker never started run once more, on their own.
vitest_run() {
  local log status=0 files
  log=$(mktemp)
  npm test --silent 2>&1 | tee "$log" || status=$?
  if ((status != 0)); then
    files=$(unstarted_test_files "$log")
    if [[ -n $files ]]; then
      echo "Vitest: a worker did not start within its minute, so these never ran; running them again:" $files
      status=0
      # shellcheck disable=SC2086  # one argument per file
      npm test --silent -- $files || status=$?
    fi
  fi
  rm -f "$log"
  return "$status"
}

stage "build (default, -Werror)"
cmake --preset default -DQUORVEL_WERROR=ON -DQUORVEL_UNIT_TESTS=OFF -DQUORVEL_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$jobs"

if [[ -f ui/package.json ]]; then
  stage "interface tests"
  (cd ui && npm run --silent typecheck && npm run --silent lint && vitest_run && npm run --silent e2e)
fi

stage "build (asan)"
cmake --preset asan -DQUORVEL_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
stage "tests (asan: unit + integration)"
ctest --preset asan -j "$test_jobs"

stage "fuzz targets (a few seconds each, clang-19 + libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_all
fuzz_started=$(mktemp)
ctest --test-dir build/fuzz -L fuzz --output-on-failure -j "$jobs"
# A slow or memory-hungry input is kept without failing its target's test: name those kept now.
find build/fuzz/fuzz -mindepth 2 -maxdepth 2 -type f -newer "$fuzz_started" \( -name '*-timeout-*' -o -name '*-oom-*' \) \
  -printf 'fuzz finding kept: %p\n'
rm -f "$fuzz_started"

stage "tests (default: end to end)"
ctest --preset default -L e2e -j "$jobs"
stage "done"
