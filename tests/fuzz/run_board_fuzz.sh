#!/usr/bin/env bash
# Runs the board-session fuzz target briefly, built with clang (the main build is gcc) by the build
# or, when the build did not, here first. Usage: run_board_fuzz.sh <source dir> <work dir>
# <seconds|build>. Exit 77 (skipped) without clang.
set -euo pipefail
src="$1"; work="$2"; seconds="${3:-20}"
CXX="$(command -v clang++ || true)"
if [ -z "$CXX" ]; then echo "clang++ not found: fuzz test skipped"; exit 77; fi
if ! pkg-config --exists Qt6Core; then echo "Qt6Core not found by pkg-config: fuzz test skipped"; exit 77; fi
mkdir -p "$work/corpus"
source "$(dirname "$0")/fuzz_build.sh"
fuzz_target "$work/board_session_fuzz" "Qt6Core" \
  "$src/tests/fuzz/board_session_fuzz.cpp" "$src/src/whiteboard/board_session.cpp" "$src/src/whiteboard/draw_cmd_json.cpp"
# Seeds: a session with one command of a few kinds and a clip, a command, a timed command.
printf '\x00{"v":2,"mode":"lecture","startedAt":"2025-03-14T09:26:53.589Z","title":"t","remoteId":"r","cmds":[{"t":0,"c":{"type":"circle","x":1.0,"y":2.0,"r":3.0,"color":"#ff0000","filled":true,"sw":1.0}},{"t":5,"c":{"type":"gpath","x":0.0,"y":0.0,"sx":1.0,"sy":1.0,"segs":[{"k":"M","p":[0.0,1.0]}],"grad":{"k":"radial","x1":0.0,"y1":0.0,"x2":1.0,"y2":1.0,"stops":[{"o":0.0,"c":"#000000"}]}}}],"clips":[{"atMs":1.0,"durationMs":2,"name":"c"}]}' > "$work/corpus/seed-session"
printf '\x01{"type":"ntext","x":1.0,"y":2.0,"text":"hi","color":"","font":"","size":20.0,"weight":400,"italic":false,"maxW":0.0,"align":"left","prog":1.0}' > "$work/corpus/seed-command"
printf '\x02{"t":12.9,"c":{"type":"poly","pts":[{"x":1,"y":2}],"color":"#000000","filled":false}}' > "$work/corpus/seed-timed"
ASAN_OPTIONS=detect_leaks=1 "$work/board_session_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 \
  -malloc_limit_mb=256 -print_final_stats=1 "$work/corpus"
