#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test:
# the C++ suites (unit, integration, e2e under Xvfb), the interface suites (Vitest, Playwright),
# then the unit and integration suites again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== build (default, -Werror)"
cmake --preset default -DQUORVEL_WERROR=ON >/dev/null
cmake --build --preset default -j "$jobs"

if [[ -f ui/package.json ]]; then
  echo "== interface tests"
  (cd ui && npm run --silent typecheck && npm run --silent lint && npm test --silent && npm run --silent e2e)
fi

echo "== build (asan)"
cmake --preset asan -DQUORVEL_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
echo "== tests (asan: unit + integration)"
ctest --preset asan

echo "== fuzz targets (a few seconds each, clang-19 + libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_all
ctest --test-dir build/fuzz -L fuzz --output-on-failure -j "$jobs"

echo "== tests (default: unit + integration + e2e)"
ctest --preset default
