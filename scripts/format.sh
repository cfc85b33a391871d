#!/usr/bin/env bash
# Formats the C++ sources with the project's .clang-format, or with --check lists the files
# that are not formatted and fails. One clang-format version formats alike everywhere, so the
# check asks for that version by name: another version would report differences that are not
# there.
#
#   scripts/format.sh            format every source file in place
#   scripts/format.sh FILE...    format those files
#   scripts/format.sh --check    fail on any unformatted source file
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${WENDELBROOK_CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "format.sh: $formatter not found; scripts/install-deps.sh installs it" >&2
  exit 2
fi

# A style file the formatter cannot read would otherwise pass every file unchecked.
"$formatter" --dump-config --style=file src/App/AppDelegate.cpp >/dev/null

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -d '' files < <(find src tests benchmarks fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
fi

if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$formatter" -i --style=file
  exit 0
fi

# --dry-run names each file and line that would change; only the names are kept.
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$formatter" --dry-run --style=file 2>&1 || true)
unformatted=$(grep -oE '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted' <<<"$report" \
  | cut -d: -f1 | sort -u || true)
if [ -n "$unformatted" ]; then
  echo "Not formatted (run scripts/format.sh FILE... to format them):" >&2
  sed 's/^/  /' <<<"$unformatted" >&2
  exit 1
fi
