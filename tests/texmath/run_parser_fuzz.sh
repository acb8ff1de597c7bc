#!/usr/bin/env bash
# Builds the TeX parser's (and layout's) fuzz target with clang (the main build is gcc) and runs it briefly.
# Usage: run_parser_fuzz.sh <source dir> <work dir> <seconds>. Exit 77 (skipped) without clang.
set -euo pipefail
src="$1"; work="$2"; seconds="${3:-20}"
CXX="$(command -v clang++ || true)"
if [ -z "$CXX" ]; then echo "clang++ not found: fuzz test skipped"; exit 77; fi
mkdir -p "$work/corpus"
# With HarfBuzz the layout runs on everything that parses; without it, the parser alone.
layout=()
if pkg-config --exists harfbuzz; then
  layout=(-DQUIRN_FUZZ_LAYOUT $(pkg-config --cflags harfbuzz) "$src/src/texmath/math_font.cpp"
          "$src/src/texmath/math_layout.cpp" $(pkg-config --libs harfbuzz))
fi
"$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/src" "$src/tests/texmath/tex_parser_fuzz.cpp" "$src/src/texmath/tex_parser.cpp" "${layout[@]}" \
  -o "$work/tex_parser_fuzz"
# Seeds: the gallery formulas, one per file, and a dictionary of the commands.
n=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1)); printf '%s' "$line" > "$work/corpus/seed-$n"
done < "$src/tests/texmath/gallery_formulas.txt"
{
  for w in frac dfrac sqrt left right middle begin end text textbf textit mathbf mathrm mathfrak mathtt mathsf \
           mathsfit boldsymbol pmb rm bf sum int intop lim limits nolimits hat vec overline alpha pi le times \
           quad binom big displaystyle operatorname color textcolor colorbox fcolorbox boxed overbrace \
           underbrace overbracket xrightarrow xleftarrow xrightleftarrows underleftarrow cancel not phantom \
           smash mathrlap raisebox rule kern mkern hspace tag notag nobreak newline mathchoice hline \
           hdashline tiny large Huge imath updownarrow; do
    printf '"\\\\%s"\n' "$w"
  done
  printf '"{"\n"}"\n"^"\n"_"\n"&"\n"$"\n"\\\\\\\\"\n"["\n"]"\n"1em"\n"-2pt"\n"{red}"\n"{#0a0}"\n'
  for e in pmatrix bmatrix vmatrix matrix smallmatrix cases dcases rcases aligned align align* alignedat \
           gather gathered equation equation* array; do
    printf '"{%s}"\n' "$e"
  done
  printf '"{c|c:l}"\n"{r@{}l}"\n"*{3}{c}"\n"[t]"\n"[r]"\n'
} > "$work/tex.dict"
ASAN_OPTIONS=detect_leaks=1 "$work/tex_parser_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 \
  -malloc_limit_mb=256 -max_len=2048 -timeout=5 -dict="$work/tex.dict" -print_final_stats=1 "$work/corpus"
