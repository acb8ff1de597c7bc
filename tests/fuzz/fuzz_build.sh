# Sourced by the run_*_fuzz.sh scripts: compiles one fuzz target with clang as a single translation
# unit (every source included by one generated file), so the Qt and standard headers are parsed
# once rather than once per source. Line tables only: a crash report still names file and line.
# Usage: fuzz_build <output> "<pkg-config modules>" [-I<folder>]... <source>...
fuzz_build() {
  local out="$1" modules="$2"; shift 2
  local unity="$out.unity.cpp" includes=() arg
  : > "$unity"
  for arg in "$@"; do
    case "$arg" in
      -I*) includes+=("$arg") ;;
      *) printf '#include "%s"\n' "$arg" >> "$unity" ;;
    esac
  done
  # shellcheck disable=SC2046
  "$CXX" -std=c++20 -O1 -gline-tables-only -fPIC -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -MD -MF "$out.d" -MT "$out" -I"$src/src" "${includes[@]}" \
    $(pkg-config --cflags $modules) "$unity" $(pkg-config --libs $modules) -o "$out"
}

# fuzz_target takes the same arguments. The build compiles each target as a step of its own (the
# scripts are called with "build" for <seconds>: compile, write the dependency file, stop), so that
# the test only runs it; a target the build did not make (clang installed after configuring) is
# compiled here first.
fuzz_target() {
  if [ "$seconds" = build ]; then
    fuzz_build "$@"
    exit 0
  fi
  [ -x "$1" ] || fuzz_build "$@"
}
