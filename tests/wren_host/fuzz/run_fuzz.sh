#!/bin/bash
# Builds the runtime's fuzz target with clang (ASan + UBSan + libFuzzer) and runs it for a
# while. Exit 77 (skipped) when clang or its fuzzer runtime is missing.
#   run_fuzz.sh SOURCE_DIR WORK_DIR SECONDS [EXTRA_SEED_FILES...]
set -u
src=$1 work=$2 seconds=$3
shift 3
clangxx=$(command -v clang++ || true)
[ -n "$clangxx" ] || { echo "clang++ not found: skipped"; exit 77; }
mkdir -p "$work/obj" "$work/corpus"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -I"$src/src")
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$work/probe.cpp"
if ! "$clangxx" -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" 2>/dev/null; then
    echo "clang++ has no libFuzzer runtime: skipped"
    exit 77
fi
objs=()
pids=()
for f in "$src"/src/wren_host/*.cpp; do
    o="$work/obj/$(basename "$f" .cpp).o"
    objs+=("$o")
    if [ ! -f "$o" ] || [ "$f" -nt "$o" ] || [ -n "$(find "$src/src/wren_host" -name '*.h' -newer "$o")" ]; then
        "$clangxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$f" -o "$o" &
        pids+=($!)
        if [ ${#pids[@]} -ge 2 ]; then wait "${pids[0]}" || exit 1; pids=("${pids[@]:1}"); fi
    fi
done
for p in "${pids[@]}"; do wait "$p" || exit 1; done
"$clangxx" "${flags[@]}" -fsanitize=fuzzer "$src/tests/wren_host/fuzz/wren_fuzz.cpp" "${objs[@]}" -o "$work/wren_fuzz" || exit 1
"$clangxx" "${flags[@]}" "$src/tests/wren_host/fuzz/seed_writer.cpp" "${objs[@]}" -o "$work/seed_writer" || exit 1
"$work/seed_writer" "$work/corpus" || exit 1
# The first extra file is the compiled core: programs then load on it.
if [ $# -ge 1 ] && [ -f "$1" ]; then export QUIRN_WREN_FUZZ_CORE="$1"; fi
for extra in "$@"; do
    if [ -f "$extra" ]; then
        name=$(basename "$extra")
        for mode in 0 4 5; do { printf "\\x0$mode"; cat "$extra"; } > "$work/corpus/$name.$mode"; done
    fi
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$work/wren_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -print_final_stats=1 "$work/corpus" 2>&1 | tail -25
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && echo "fuzzing ran clean for ${seconds}s"
exit "$status"
