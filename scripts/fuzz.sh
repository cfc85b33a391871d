#!/usr/bin/env bash
# Builds the channel frame-reader fuzz target with clang (AddressSanitizer, UBSan) and
# runs it for a bounded time. Usage: scripts/fuzz.sh [seconds]   (default 30)
# Exits non-zero when the fuzzer finds a crash; the input is left in
# <build>/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build_dir=${WENDELBROOK_FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWENDELBROOK_BUILD_FUZZERS=ON -DWENDELBROOK_BUILD_TESTS=OFF -DWENDELBROOK_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target fuzz_PhoenixMessage

# New inputs go to a working corpus in the build directory; the seeds stay as they are.
work_corpus="$build_dir/fuzz-corpus/PhoenixMessage"
artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$work_corpus" "$artifacts"

"$build_dir/fuzz/fuzz_PhoenixMessage" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  -dict=fuzz/PhoenixMessage.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "$work_corpus" fuzz/corpus/PhoenixMessage
