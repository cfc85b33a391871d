#!/usr/bin/env bash
# Builds Wendelbrook and runs the whole test suite (headless).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${WENDELBROOK_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDELBROOK_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export QT_FORCE_STDERR_LOGGING=1
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 0700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi

# The readers of the channel and of the WebSocket take input from the network: fuzz them
# briefly on every run (before the tests, so CTest's summary stays the last word).
bash scripts/fuzz.sh "${WENDELBROOK_FUZZ_SECONDS:-30}" > "$build_dir/fuzz.log" 2>&1 || {
  tail -n 60 "$build_dir/fuzz.log"
  echo "fuzzing found a crash" >&2
  exit 1
}
grep -E '^== |^Done [0-9]+ runs' "$build_dir/fuzz.log"

ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
