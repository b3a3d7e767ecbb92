#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz and fuzzes each one
# a little: its corpus, then a fixed number of new inputs. Keeps the clang build from rotting and
# lets every test run look for new faults. A finding fails the run and is kept in
# build-fuzz/findings/. The corpora in the tree are only read.
# Usage: scripts/fuzz-smoke.sh [RUNS]   (RUNS new inputs for every target instead of the table)
set -euo pipefail
cd "$(dirname "$0")/.."

# New inputs per target: a few seconds' worth each at the speed it runs under the sanitizers.
# The slow ones are named; they also start first, so that two run side by side to the end.
declare -A runs_of=([settings_file]=300 [kestro_module]=1000 [obd_modules]=1000 [recorder_file]=1000 [block_codecs]=3000)
default_runs=20000
if (($#)); then
  default_runs=$1
  for name in "${!runs_of[@]}"; do runs_of[$name]=$1; done
fi
build=build-fuzz
findings=$build/findings
# A cap per target, so that a target grown slow cannot hold up the test run.
max_seconds=60

if ! command -v clang++ >/dev/null; then
  echo "fuzz-smoke: clang++ is missing (scripts/setup.sh installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi
if [ ! -f "$build/build.ninja" ] &&
  ! CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKESTRO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null; then
  echo "fuzz-smoke: FAILED: cannot configure $build"
  exit 1
fi
targets=()
for src in fuzz/fuzz_*.cpp; do
  name=${src#fuzz/fuzz_}
  targets+=("${name%.cpp}")
done
order=()
for name in $(for n in "${!runs_of[@]}"; do echo "${runs_of[$n]} $n"; done | sort -n | cut -d ' ' -f 2); do
  if [ -f "fuzz/fuzz_$name.cpp" ]; then order+=("$name"); fi
done
for name in "${targets[@]}"; do
  if [ -z "${runs_of[$name]:-}" ]; then order+=("$name"); fi
done

mkdir -p "$findings"
echo "fuzz-smoke: building ${#targets[@]} targets in $build (clang, libFuzzer, ASan, UBSan)"
if ! cmake --build "$build" --target "${targets[@]/#/fuzz_}" >"$build/smoke-build.log" 2>&1; then
  tail -n 60 "$build/smoke-build.log"
  echo "fuzz-smoke: FAILED: the clang build does not compile (whole log: $build/smoke-build.log)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target: its corpus, then its new inputs; writes a one-line result to $work/NAME/result.
fuzz_one() {
  local name=$1 dir=$work/$1 runs=${runs_of[$1]:-$default_runs}
  mkdir -p "$dir/new" "$dir/tmp"
  local corpus=fuzz/corpus/$name
  local count
  count=$(find "$corpus" -type f | wc -l)
  local start=$SECONDS status=0
  # New inputs go to the first folder, a scratch one; files the target writes go to TMPDIR.
  TMPDIR=$dir/tmp "$build/bin/fuzz_$name" -runs=$((count + runs)) -max_total_time=$max_seconds -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" "$dir/new" "$corpus" \
    >"$dir/log" 2>&1 || status=$?
  local took executed
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  executed=${executed:-0}
  local artifact
  artifact=$(sed -n "s/.*Test unit written to \(.*\)$/\1/p" "$dir/log" | tail -n 1)
  took="$((SECONDS - start)) s"
  if ((status == 0)); then
    local note=""
    if ((executed < count + runs)); then note=" (stopped after ${max_seconds} s)"; fi
    printf '%-16s ok       %6d inputs (%d from the corpus) %5s%s\n' "$name" "$executed" "$count" "$took" \
      "$note" >"$dir/result"
  else
    {
      printf '%-16s FINDING  %6d inputs, exit %d, %s: %s\n' "$name" "$executed" "$status" "$took" \
        "${artifact:-no input kept, see the log below}"
      grep -m 1 -E '^(==[0-9]+==ERROR|SUMMARY:|.*: check failed:|.*runtime error:)' "$dir/log" | sed 's/^/    /' || true
      if [ -n "$artifact" ]; then echo "    again: $build/bin/fuzz_$name $artifact"; fi
    } >"$dir/result"
    cp "$dir/log" "$findings/$name.log"
  fi
  return "$status"
}

jobs=$(nproc)
echo "fuzz-smoke: fuzzing each target's corpus and then new inputs, $jobs targets at a time"
running=0
for name in "${order[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait || true

failed=0
for name in "${targets[@]}"; do
  if [ -f "$work/$name/result" ]; then
    cat "$work/$name/result"
  else
    echo "$name: no result"
  fi
  grep -q ' ok ' "$work/$name/result" 2>/dev/null || failed=$((failed + 1))
done
if ((failed)); then
  echo "fuzz-smoke: FAILED: $failed of ${#targets[@]} targets found a fault (inputs and logs in $findings/)"
  exit 1
fi
echo "fuzz-smoke: passed: ${#targets[@]} targets, no findings"
