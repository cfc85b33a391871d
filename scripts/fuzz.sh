#!/usr/bin/env bash
# Builds the fuzz targets for what the application reads from the network (the channel's
# frame reader; the WebSocket upgrade answer and frame reader) with clang (AddressSanitizer,
# UBSan) and runs each for its share of a bounded time.
# Usage: scripts/fuzz.sh [seconds]   (default 30, split between the targets)
# Exits non-zero when a fuzzer finds a crash; the input is left in <build>/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build_dir=${WENDELBROOK_FUZZ_BUILD_DIR:-build-fuzz}
targets=(PhoenixMessage WebSocketReader)

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWENDELBROOK_BUILD_FUZZERS=ON -DWENDELBROOK_BUILD_TESTS=OFF -DWENDELBROOK_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target "${targets[@]/#/fuzz_}"

share=$(( (seconds + ${#targets[@]} - 1) / ${#targets[@]} ))
artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  # New inputs go to a working corpus in the build directory; the seeds stay as they are.
  work_corpus="$build_dir/fuzz-corpus/$target"
  mkdir -p "$work_corpus"
  echo "== fuzz_$target for ${share}s"
  "$build_dir/fuzz/fuzz_$target" \
    -max_total_time="$share" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
    -dict="fuzz/$target.dict" -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
    "$work_corpus" "fuzz/corpus/$target"
done
