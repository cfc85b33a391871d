#!/usr/bin/env bash
# Builds Wendelbrook and runs the whole test suite (headless): the fuzz targets briefly, the
# tests under AddressSanitizer and UBSan, then the tests of the ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${WENDELBROOK_TEST_BUILD_DIR:-build-test}
sanitize_dir=${WENDELBROOK_SANITIZE_BUILD_DIR:-build-sanitize}
jobs=$(nproc)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

export QT_QPA_PLATFORM=offscreen
export QT_FORCE_STDERR_LOGGING=1
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 0700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi

# The readers of the channel and of the WebSocket take input from the network: fuzz them
# briefly on every run.
fuzz_log=${WENDELBROOK_FUZZ_BUILD_DIR:-build-fuzz}.log
bash scripts/fuzz.sh "${WENDELBROOK_FUZZ_SECONDS:-30}" > "$fuzz_log" 2>&1 || {
  tail -n 60 "$fuzz_log"
  echo "fuzzing found a crash" >&2
  exit 1
}
grep -E '^== |^Done [0-9]+ runs' "$fuzz_log"

if [ "${WENDELBROOK_SANITIZE_TESTS:-1}" != 0 ]; then
  # Little optimisation and line tables only: the sanitized pass is about faults, not speed,
  # and a 2-core machine must build it well inside CI's time.
  cmake -S . -B "$sanitize_dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DWENDELBROOK_SANITIZE=ON -DWENDELBROOK_BUILD_BENCHMARKS=OFF
  cmake --build "$sanitize_dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs"
fi

cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWENDELBROOK_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
