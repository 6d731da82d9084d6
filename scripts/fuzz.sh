#!/usr/bin/env bash
# Fuzzes the readers of hostile bytes with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), one harness after the other, one process
# each:
#
#   bash scripts/fuzz.sh [executions] [harness...]
#
# executions: per harness (default 1000000); harnesses: among profile_file,
# settings_load, read_whole_number, bitmap_file, jpeg, ftp_reply, camera_jpeg
# (default all).
# FUZZ_SECONDS, when set, also bounds each harness's time (whichever comes
# first). Builds into build-fuzz/ (the preset "fuzz": clang,
# -DTORVELLE_FUZZ=ON, only the libraries the harnesses read with). Each run starts from the
# checked-in corpus fuzz/corpus/<name> and keeps what it finds in
# build-fuzz/corpus/<name>; a crash is written to build-fuzz/crashes/, the
# other harnesses still run, and the script fails at the end. The line per
# harness gives its executions, its time and its peak memory. The test suite
# only replays the checked-in corpus (tests fuzz_corpus_*).
set -euo pipefail
cd "$(dirname "$0")/.."

executions=${1:-1000000}
shift || true
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  harnesses=(profile_file settings_load read_whole_number bitmap_file jpeg ftp_reply camera_jpeg)
fi

cmake --preset fuzz >/dev/null
ninja -j2 -C build-fuzz $(printf 'fuzz_%s ' "${harnesses[@]}") >/dev/null

mkdir -p build-fuzz/crashes
time_limit=()
[[ -n ${FUZZ_SECONDS:-} ]] && time_limit=(-max_total_time="$FUZZ_SECONDS")
failed=()
for name in "${harnesses[@]}"; do
  case $name in
    bitmap_file | jpeg | camera_jpeg) max_len=16384 ;;
    ftp_reply) max_len=8192 ;;
    read_whole_number) max_len=256 ;;
    *) max_len=4096 ;;
  esac
  mkdir -p "build-fuzz/corpus/$name"
  log=build-fuzz/fuzz_$name.log
  echo "== $name: $executions executions${FUZZ_SECONDS:+ or $FUZZ_SECONDS s}"
  # Leaks too: a reader that leaks on a refusal would in a run of weeks.
  started=$SECONDS
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/fuzz_$name" -runs="$executions" "${time_limit[@]}" -max_len=$max_len -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$name-" \
    "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz: $name found a fault; the input is in build-fuzz/crashes/" >&2
    failed+=("$name")
  fi
  echo "$name: $(awk '/^stat::number_of_executed_units/ { print $2 }' "$log") executions in" \
    "$((SECONDS - started)) s, peak $(awk '/^stat::peak_rss_mb/ { print $2 }' "$log") MB"
done
((${#failed[@]} == 0)) || { echo "fuzz: faults found by ${failed[*]}" >&2; exit 1; }
