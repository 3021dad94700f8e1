#!/usr/bin/env bash
# Side-by-side figures: builds this tree's benchmarks a second time, against the library and engine of an
# earlier commit, and runs the two programs turn about, so both see the same machine at the same moments.
# Usage: bench/compare.sh [commit [program [benchmark options...]]]
#   commit   the sources to compare with (default bb5cc04, the engine before the run used every core)
#   program  a benchmark program of bench/ (default analysis_bench)
# The earlier sources go to build/bench-baseline/src (never committed); the figures are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-bb5cc04}
program=${2:-analysis_bench}
shift $(( $# < 2 ? $# : 2 ))
base="$root/build/bench-baseline"

rm -rf "$base/src"
mkdir -p "$base/src"
# The extracted files carry their commit's times, older than objects built from another commit: a build
# left from a different commit is started afresh, or it would keep the other commit's objects.
wanted=$(git -C "$root" rev-parse "$commit^{commit}")
if [ "$(cat "$base/commit" 2>/dev/null)" != "$wanted" ]; then rm -rf "$base/build"; fi
git -C "$root" archive "$commit" | tar -x -C "$base/src"
# This tree's benchmarks and the generated study they share with the tests, over the earlier sources.
cp "$root"/bench/*.cpp "$root"/bench/*.h "$root/bench/CMakeLists.txt" "$base/src/bench/"
cp "$root/tests/analysis/GeneratedCohort.h" "$base/src/tests/analysis/"

jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENDA_TESTS=OFF >/dev/null
cmake --build "$base/build" -j "$jobs" --target "$program" >/dev/null
echo "$wanted" >"$base/commit"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENDA_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$jobs" --target "$program" >/dev/null

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in 1 2 3; do
  echo "== round $round: $commit"
  "$base/build/bench/$program" "$@"
  echo "== round $round: $(git -C "$root" rev-parse --short HEAD)"
  "$root/build/release/bench/$program" "$@"
done
