#!/bin/sh
# Runs a test program without root's rights, for the tests of what a user meets when file
# permissions refuse: root passes every permission check, so as root those tests skip and
# CTest runs them once more through this script.
#
# It starts the program in a user namespace of its own where it is user 1000: its files stay
# root's outside, so it reaches the build tree wherever the checkout lies (even under a 0700
# home), but it holds no capability over them, so permission bits bind it as they bind a user.
#
# Not root: the ordinary run of the program already ran these tests; skipped (exit 77).
set -eu

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the ordinary run of this program covers these tests"
  exit 77
fi

workspace=$(mktemp -d)
trap 'rm -rf "$workspace"' EXIT
mkdir -m 0700 "$workspace/home" "$workspace/runtime" "$workspace/tmp"
export HOME="$workspace/home" XDG_RUNTIME_DIR="$workspace/runtime" TMPDIR="$workspace/tmp"

status=0
unshare --user --map-user=1000 --map-group=1000 -- "$@" || status=$?
exit "$status"
