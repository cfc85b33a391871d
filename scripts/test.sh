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
  # Clones in other folders share the cache, and files compiled with the precompiled
  # headers are cached too.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
# Both test trees link the application's libraries once, as shared libraries, instead of into
# each of the nearly two hundred test programs.
common=(-G Ninja "${launcher[@]}" -DWENDELBROOK_SHARED_CORE=ON)
# The journeys (tests/journeys/) drive the executable against a scripted service on this
# loopback origin, so both test trees are built for it. Its port lies below the kernel's
# ephemeral range: a port in that range can be handed to any test's listener or outgoing
# connection, which then holds it while every journey fails to listen there.
journey_origin=${WENDELBROOK_JOURNEY_ORIGIN:-http://127.0.0.1:27801}
journey_port=${journey_origin##*:}
journey_port=${journey_port%%/*}
if read -r ephemeral_low ephemeral_high < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null \
    && [ "$journey_port" -ge "$ephemeral_low" ] && [ "$journey_port" -le "$ephemeral_high" ]; then
  echo "test.sh: warning: the journeys' port $journey_port is in the ephemeral range" \
    "$ephemeral_low-$ephemeral_high; another socket may take it" >&2
fi
common+=("-DWENDELBROOK_SERVICE_ORIGIN=$journey_origin")

export QT_QPA_PLATFORM=offscreen
export QT_FORCE_STDERR_LOGGING=1
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 0700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi

# Every C++ file is laid out as .clang-format says; checked first, as it takes seconds.
bash scripts/format.sh --check

# The readers of the channel and of the WebSocket take input from the network: fuzz them
# briefly on every run.
fuzz_log=${WENDELBROOK_FUZZ_BUILD_DIR:-build-fuzz}.log
bash scripts/fuzz.sh "${WENDELBROOK_FUZZ_SECONDS:-30}" > "$fuzz_log" 2>&1 || {
  tail -n 60 "$fuzz_log"
  echo "fuzzing found a crash" >&2
  exit 1
}
grep -E '^== |^Done [0-9]+ runs' "$fuzz_log"

# The ordinary build: the application as it ships, optimised, without debug information
# (nobody reads it here, and it is most of what the linker would have to move), and the test
# programs of both passes.
cmake -S . -B "$build_dir" "${common[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DWENDELBROOK_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$jobs"

if [ "${WENDELBROOK_SANITIZE_TESTS:-1}" != 0 ]; then
  # The sanitized build: the application's libraries and programs, and the tests'
  # helper programs, under AddressSanitizer and UBSan with little optimisation and line tables
  # only (the pass is about faults, not speed). It runs the ordinary build's test programs
  # against its own libraries (tests/CMakeLists.txt): the tests' own code is compiled once.
  cmake -S . -B "$sanitize_dir" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DWENDELBROOK_SANITIZE=ON -DWENDELBROOK_BUILD_BENCHMARKS=OFF \
    "-DWENDELBROOK_TEST_PROGRAMS_DIR=$(cd "$build_dir" && pwd)/tests"
  cmake --build "$sanitize_dir" -j "$jobs"
  # intercept_tls_get_addr=0: the runtime of GCC 12 takes a dynamic TLS block that happens to
  # start 16 bytes into a page for one with a pre-2.25 glibc header and reads a bogus range from
  # the two words before it; the leak check at exit then dies scanning it ("Tracer caught
  # signal 11") in programs that load libraries with thread-local data (GStreamer's plugins).
  # Without it those blocks are still found, as the heap blocks glibc allocates them in.
  # LSAN_OPTIONS, unlike ASAN_OPTIONS, is set by no test of its own, so every program and the
  # programs they start keep it.
  ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs"
fi

ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
