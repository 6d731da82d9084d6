#!/usr/bin/env bash
# What a headless Torvelle costs in memory and start-up, beside motion (the
# Debian package) doing the same watching in the same run (not a CI test; run
# as root, for port 21 and for installing motion when it is missing):
#
#   bash scripts/bench-headless.sh [program] [seconds] [other program]
#
# - Torvelle: `torvelle --headless --camera=test` (640 x 480) in a motion run
#   and, apart, in a timed run at a 1 s period, each picture published by FTP
#   (passive) to pyftpdlib on port 21 of a loopback address of its own;
# - motion: fed a 640 x 480 Motion JPEG stream at 15 frames a second by
#   `ffmpeg -re -f lavfi -i testsrc2 -f mpjpeg -listen 1 http://127.0.0.1:PORT/`,
#   taking a stamped snapshot every second (snapshot_interval 1), no movie.
# Each runs `seconds` (default 60) after a warm-up of 10 s; its resident
# memory (VmRSS) is sampled every second and the least, median and most are
# printed, with Torvelle's median over motion's. Then the start-up: from the
# start of `torvelle --headless` in a motion run to its journal's line of the
# first picture published by FTP, five times, least / median / most.
# An other program (for instance a build of an earlier commit) is measured
# beside the first in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/src/app/torvelle}")
seconds=${2:-60}
other=${3:+$(realpath "$3")}
[[ -x $program ]] || { echo "bench-headless: build the program first: ninja -C build torvelle" >&2; exit 2; }
[[ $(id -u) == 0 ]] || { echo "bench-headless: run as root (port 21)" >&2; exit 2; }
if ! command -v motion >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends motion >/dev/null
fi

scratch=$(mktemp -d /tmp/torvelle-bench-headless-XXXXXX)
host=127.$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/server"
mkfifo "$scratch/server-input"
exec 3<>"$scratch/server-input"
/usr/bin/python3 tests/testdata/delivery/ftpserver.py "$scratch/server" camera s3cret \
  --address "$host" --port 21 --exit-with-stdin <"$scratch/server-input" >"$scratch/server-port" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $scratch/server-port ]] && break; sleep 0.1; done

# A working folder with its torvelle.ini: $1 the folder, $2 "1" for a motion run.
prepare() {
  mkdir -p "$1/runtime"
  chmod 0700 "$1/runtime"
  iconv -f UTF-8 -t WINDOWS-1252 >"$1/torvelle.ini" <<INI
[FTP]
Serveur=$host
Identifiant=camera
Passe=s3cret
Dossier=/
Passif=1
[PHOTO]
période1=1
période2=600
Image_ftp=1
Détection=$2
INI
}

start_torvelle() { # folder, program
  (cd "$1" && XDG_RUNTIME_DIR="$1/runtime" XDG_CONFIG_HOME="$1/runtime" \
    exec "$2" --headless --camera=test >"$1/journal.txt" 2>"$1/errors.txt") &
  started=$!
  pids+=("$started")
}

# Samples VmRSS (kB) of the processes given once a second for `seconds`,
# after the warm-up; prints "least median most" for each, one line each.
sample_rss() {
  sleep 10
  local i pid
  for ((i = 0; i < seconds; i++)); do
    for pid in "$@"; do
      awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" >>"$scratch/rss-$pid" 2>/dev/null || true
    done
    sleep 1
  done
  for pid in "$@"; do
    sort -n "$scratch/rss-$pid" | awk '{ v[NR] = $1 } END { printf "%d %d %d\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
  done
}

echo "== resident memory over $seconds s after a 10 s warm-up (kB: least median most)"
port=$((20000 + RANDOM % 20000))
ffmpeg -hide_banner -loglevel error -re -f lavfi -i testsrc2=size=640x480:rate=15 \
  -f mpjpeg -listen 1 "http://127.0.0.1:$port/" &
pids+=($!)
mkdir -p "$scratch/motion/pictures"
cat >"$scratch/motion/motion.conf" <<CONF
daemon off
log_level 4
netcam_url http://127.0.0.1:$port/
width 640
height 480
framerate 15
snapshot_interval 1
snapshot_filename snapshot-%v-%Y%m%d%H%M%S
picture_output off
movie_output off
text_left Torvelle bench
text_right %Y-%m-%d\\n%T
target_dir $scratch/motion/pictures
webcontrol_port 0
stream_port 0
CONF
sleep 1
motion -n -c "$scratch/motion/motion.conf" >"$scratch/motion/log.txt" 2>&1 &
motion_pid=$!
pids+=("$motion_pid")

measured=()
names=()
for mode in 1 0; do
  for candidate in "$program" ${other:+"$other"}; do
    folder=$scratch/run-$mode-${#measured[@]}
    prepare "$folder" "$mode"
    start_torvelle "$folder" "$candidate"
    measured+=("$started")
    names+=("$([[ $mode == 1 ]] && echo motion || echo "timed 1 s") run, $candidate")
  done
done
results=$(sample_rss "$motion_pid" "${measured[@]}")
motion_median=$(sed -n 1p <<<"$results" | awk '{ print $2 }')
echo "motion (snapshot every second of a 640x480 MJPEG stream): $(sed -n 1p <<<"$results")"
for i in "${!measured[@]}"; do
  line=$(sed -n "$((i + 2))p" <<<"$results")
  median=$(awk '{ print $2 }' <<<"$line")
  published=$(cat "$scratch/run-"*"-$i/journal.txt" | grep -c "^ - Image transférée par ftp\.$" || true)
  printf '%s: %s (%.2fx motion; %d pictures published)\n' "${names[$i]}" "$line" \
    "$(echo "$median / $motion_median" | bc -l)" "$published"
done
[[ -s $scratch/motion/pictures/$(ls "$scratch/motion/pictures" | head -1) ]] ||
  { echo "bench-headless: motion took no snapshot:"; tail -5 "$scratch/motion/log.txt"; }
for pid in "${pids[@]:1}"; do kill "$pid" 2>/dev/null || true; done
sleep 1

echo "== start to the first picture published by FTP, motion run (s: least median most of 5)"
for candidate in "$program" ${other:+"$other"}; do
  times=()
  for attempt in 1 2 3 4 5; do
    folder=$scratch/start-$attempt
    rm -rf "$folder"
    prepare "$folder" 1
    begin=$(date +%s.%N)
    start_torvelle "$folder" "$candidate"
    until grep -qx ' - Image transférée par ftp.' "$folder/journal.txt" 2>/dev/null; do
      kill -0 "$started" 2>/dev/null || { echo "bench-headless: $candidate ended: $(cat "$folder/errors.txt")" >&2; exit 1; }
      sleep 0.005
    done
    end=$(date +%s.%N)
    kill "$started"
    wait "$started" 2>/dev/null || true
    times+=("$(echo "$end - $begin" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v who="$candidate" '{ v[NR] = $1 }
    END { printf "%s: %.3f %.3f %.3f\n", who, v[1], v[3], v[5] }'
done
