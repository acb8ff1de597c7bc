#!/usr/bin/env bash
# Runs the reading engine's fuzz target briefly, built with clang (the main build is gcc) by the
# build or, when the build did not, here first. Usage: run_reading_fuzz.sh <source dir> <work dir>
# <seconds|build>. Exit 77 (skipped) without clang.
set -euo pipefail
src="$1"; work="$2"; seconds="${3:-20}"
CXX="$(command -v clang++ || true)"
if [ -z "$CXX" ]; then echo "clang++ not found: fuzz test skipped"; exit 77; fi
if ! pkg-config --exists Qt6Core Qt6Gui; then echo "Qt6 not found by pkg-config: fuzz test skipped"; exit 77; fi
mkdir -p "$work/corpus"
r="$src/src/desk/reading"; c="$src/src/cadra"
source "$(dirname "$0")/fuzz_build.sh"
fuzz_target "$work/reading_fuzz" "Qt6Core Qt6Gui" \
  "$src/tests/fuzz/reading_fuzz.cpp" "$r/inline_markup.cpp" "$r/text_spans.cpp" "$src/src/platform/phrase_search.cpp" "$r/lesson_document.cpp" "$r/markdown_lines.cpp" "$c/cadra_exception.cpp" "$c/json_fields.cpp" "$c/inline_html.cpp"
printf '%s' '{"blocks":[{"id":"p","type":"paragraph","data":{"text":"$a<b$ <b>x</b> [l](u)"}},{"type":"header","data":{"text":"Answers","level":2}}]}' > "$work/corpus/seed-doc"
printf '%s' $'# H\n- a\n1. b\n```\ncode\n@video[t](u)\n$$x$$' > "$work/corpus/seed-md"
ASAN_OPTIONS=detect_leaks=1 "$work/reading_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 \
  -malloc_limit_mb=256 -print_final_stats=1 "$work/corpus"
