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

stage "build (default, -Werror)"
cmake --preset default -DQUORVEL_WERROR=ON -DQUORVEL_UNIT_TESTS=OFF -DQUORVEL_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$jobs"

if [[ -f ui/package.json ]]; then
  stage "interface tests"
  (cd ui && npm run --silent typecheck && npm run --silent lint && npm test --silent && npm run --silent e2e)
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
