#!/usr/bin/env bash
# What a small board pays for watching: the program itself, headless, in a
# motion run over the built-in test camera at 640 x 480 (its default size),
# with the motion window's default threshold and sensitivity and no delivery,
# for 60 seconds. Prints the share of one core the process used (its user and
# system time from /proc/PID/stat over the wall time), the start-up left out,
# and the pictures the run took.
#
#   bash scripts/bench-board.sh [program] [seconds]
#
# The program defaults to build/src/app/torvelle (ninja -C build torvelle); give
# another build of it to compare, e.g. one made from an earlier commit.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/src/app/torvelle}")
seconds=${2:-60}
if [[ ! -x $program ]]; then
  echo "bench-board: $program is missing; build it with: ninja -C build torvelle" >&2
  exit 1
fi

work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# torvelle.ini in Windows-1252: a motion run, no delivery, no stored pairs.
printf '[PHOTO]\r\np\xe9riode1=10\r\np\xe9riode2=600\r\nD\xe9tection=1\r\n' >"$work/torvelle.ini"
mkdir -m 0700 "$work/runtime"

# The user and system time of the process so far, in clock ticks: fields 14
# and 15 of /proc/PID/stat, counted after the command name in parentheses.
cpu_ticks() {
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }
  set -- $stat
  echo $((${12} + ${13}))
}

(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/runtime" \
  exec "$program" --headless --camera=test >journal.txt 2>errors.txt) &
pid=$!
sleep 3 # start-up: libraries, fonts, the windows, the first frames
if ! kill -0 "$pid" 2>/dev/null; then
  echo "bench-board: the program ended at start-up:" >&2
  cat "$work/errors.txt" >&2
  exit 1
fi
ticks_before=$(cpu_ticks "$pid")
start=$(date +%s.%N)
sleep "$seconds"
ticks_after=$(cpu_ticks "$pid")
end=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid" || true
pid=

clock=$(getconf CLK_TCK)
pictures=$(grep -c -- ' - Image acquise.' "$work/journal.txt" || true)
python3 - "$ticks_before" "$ticks_after" "$clock" "$start" "$end" "$pictures" "$program" <<'PYTHON'
import sys
before, after, clock = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
start, end = float(sys.argv[4]), float(sys.argv[5])
pictures, program = sys.argv[6], sys.argv[7]
cpu = (after - before) / clock
wall = end - start
print(f"{program}: motion run, test camera 640x480, {wall:.1f} s: "
      f"{cpu:.2f} s of CPU = {100 * cpu / wall:.1f} % of one core; pictures taken: {pictures}")
PYTHON
