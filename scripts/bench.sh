#!/usr/bin/env bash
# Builds the host benchmarks (off in ordinary builds) in build-bench and runs them one after the
# other; each prints its figures beside a reference measured in the same run. Run on an otherwise
# idle machine: the figures are only as quiet as the machine.
#   scripts/bench.sh            all four, the idle host over 60 s
#   IDLE_SECONDS=10 scripts/bench.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-bench"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFW_BENCH=ON -DFW_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target bench_serve_bench bench_pod_bench bench_input_bench bench_idle_bench
for b in serve_bench pod_bench input_bench; do
  echo "== bench_$b =="
  "$dir/bench/bench_$b"
done
echo "== bench_idle_bench =="
"$dir/bench/bench_idle_bench" "${IDLE_SECONDS:-60}"
