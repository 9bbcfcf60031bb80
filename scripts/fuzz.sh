#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) in build-fuzz (or the
# directory in FUZZ_BUILD) and runs one of them at the lowest priority:
#
#   scripts/fuzz.sh TARGET SECONDS [PROCESSES]
#
# TARGET is open, setup, events, data or zip. PROCESSES independent fuzzer
# processes (default 1) share the corpus <build>/corpus/TARGET, which starts
# from the seed corpus; findings go to <build>/findings/TARGET. Each process
# logs to <build>/logs/TARGET-TIME-N.log and ends with its figures (executions,
# coverage, CPU seconds of user and system time).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target}
seconds=${2:?seconds}
procs=${3:-1}
B=${FUZZ_BUILD:-build-fuzz}
if [ ! -x "$B/fuzz/qx_fuzz_$target" ]; then
  cmake -S . -B "$B" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON -DQX_SANITIZE=ON \
    -DQX_BUILD_BENCH=OFF -DQX_BUILD_TESTS=OFF
  cmake --build "$B" -j "${JOBS:-4}" --target "qx_fuzz_$target" qx_fuzz_corpus
fi
# The seed corpus is written once, into a fresh directory renamed into place,
# under a lock: runs started together must not read a half-written corpus.
(
  flock 9
  if [ ! -d "$B/seeds" ]; then
    tmp=$(mktemp -d "$B/seeds.XXXXXX")
    "$B/fuzz/qx_fuzz_corpus" "$tmp" >/dev/null
    mv -T "$tmp" "$B/seeds"
  fi
) 9>"$B/seeds.lock"
mkdir -p "$B/corpus/$target" "$B/findings/$target" "$B/logs"
for i in $(seq 1 "$procs"); do
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  nice -n 19 /usr/bin/time -f "cpu-seconds %U user %S system" \
    "$B/fuzz/qx_fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -dict="fuzz/dict/$target.dict" -artifact_prefix="$B/findings/$target/" \
      "$B/corpus/$target" "$B/seeds/$target" > "$B/logs/$target-$(date +%H%M%S)-$i.log" 2>&1 &
done
wait
