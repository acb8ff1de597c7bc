#!/usr/bin/env bash
# Runs the reply-decoder fuzz target briefly, built with clang (the main build is gcc) by the build
# or, when the build did not, here first. Usage: run_fuzz.sh <source dir> <work dir> <seconds|build>.
# Exit 77 (skipped) without clang.
set -euo pipefail
src="$1"; work="$2"; seconds="${3:-20}"
CXX="$(command -v clang++ || true)"
if [ -z "$CXX" ]; then echo "clang++ not found: fuzz test skipped"; exit 77; fi
if ! pkg-config --exists Qt6Core; then echo "Qt6Core not found by pkg-config: fuzz test skipped"; exit 77; fi
mkdir -p "$work/corpus"
source "$(dirname "$0")/fuzz_build.sh"
fuzz_target "$work/reply_decoder_fuzz" "Qt6Core" \
  -I"$src/core/include" "$src/tests/fuzz/reply_decoder_fuzz.cpp" "$src/src/bridge/wire_codec.cpp"
# A few seeds: an ok reply of one notebook, a tutor event, an error text.
printf '\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00a\x00\x00\x00\x00\x00\x00\x00\x00\xf5\x8e\x6c\xff\x00\x00\x00\x00' > "$work/corpus/seed-notebook"
printf '\x01\x00\x01\x04\x00\x00\x00\x01\x00\x00\x00x' > "$work/corpus/seed-event"
printf '\x02\x01\x03\x00\x00\x00bad' > "$work/corpus/seed-error"
ASAN_OPTIONS=detect_leaks=1 "$work/reply_decoder_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 \
  -malloc_limit_mb=256 -print_final_stats=1 "$work/corpus"
