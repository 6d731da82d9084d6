#!/usr/bin/env bash
# What a network camera costs, beside ffmpeg decoding the same stream in the
# same run, and how soon a camera that comes back is published again:
#   1. a headless timed run (1 s) over a 15 frames/s 640 x 480 Motion JPEG
#      stream (ffmpeg as an HTTP multipart camera): the program's CPU time
#      over `ffmpeg -i URL -f null -` (goal: at most 0.25);
#   2. the same over H.264 from GStreamer's RTSP server, over
#      `ffmpeg -threads 1 -i URL -f null -` (goal: at most 1.1);
#   3. the camera killed, started again after a wait: the time from its return
#      to the first picture published, beside the retry interval then plus
#      one tick (goal: at most that).
#
#   [ROUNDS=3] bash scripts/bench-netcam.sh [program] [seconds]
#
# CPU is counted over `seconds` (default 20) after each process's first 3.
#
# The program defaults to build/src/app/torvelle (ninja -C build torvelle
# torvelle-netcam).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
program=$(realpath "${1:-build/src/app/torvelle}")
seconds=${2:-20}
if [[ ! -x $program || ! -f $(dirname "$program")/torvelle-netcam.so ]]; then
  echo "bench-netcam: $program or its torvelle-netcam.so is missing; build them with: ninja -C build torvelle torvelle-netcam" >&2
  exit 1
fi
work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Whether the port listens, or already serves a client: ffmpeg -listen 1 stops
# listening once it has one (the program, trying again, may be first).
serving() { /usr/bin/python3 -c "import sys; p='%04X'%$1; sys.exit(0 if any(l.split()[1]=='0100007F:'+p and l.split()[3] in ('0A','01') for l in open('/proc/net/tcp').readlines()[1:]) else 1)"; }

# The CPU seconds (user + system) a command uses in `seconds` wall seconds,
# from /proc/PID/stat, its first 3 seconds (start-up, connection) left out.
cpu_of() {
  /usr/bin/python3 - "$seconds" "$@" <<'PY'
import os, signal, subprocess, sys, time
seconds = float(sys.argv[1])
child = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def cpu():
    fields = open("/proc/%d/stat" % child.pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
time.sleep(3)
before = cpu()
time.sleep(seconds)
used = cpu() - before
child.send_signal(signal.SIGTERM)
child.wait()
print("%.2f" % used)
PY
}

mjpeg_camera() {  # port
  ffmpeg -loglevel quiet -re -f lavfi -i testsrc=size=640x480:rate=15 -q:v 5 -f mpjpeg -listen 1 \
    "http://127.0.0.1:$1/x" </dev/null &
  servers+=($!)
  until serving "$1"; do sleep 0.05; done
}

printf '[PHOTO]\r\np\xe9riode1=1\r\nImage_lan=1\r\nDossier=%s/share\r\nD\xe9tection=0\r\n' "$work" >"$work/torvelle.ini"
mkdir -p "$work/share"
run_torvelle() { (cd "$work" && XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work "$program" --headless "--camera=$1"); }
export -f run_torvelle 2>/dev/null || true

# Each comparison runs `rounds` times (default 3), the two programs taking
# turns, and gives each round's ratio and their median: single runs of a few
# hundredths of a CPU second on a loaded machine scatter by a tenth.
rounds=${ROUNDS:-3}
median() { /usr/bin/python3 -c 'import statistics,sys; print("%.3f" % statistics.median(float(a) for a in sys.argv[1:]))' "$@"; }
ratio() { /usr/bin/python3 -c "print('%.3f' % ($1/$2))"; }

# 1. Motion JPEG.
ratios=()
for ((round = 1; round <= rounds; round++)); do
  port=$(free_port); mjpeg_camera "$port"
  ours=$(cpu_of bash -c "cd '$work' && XDG_RUNTIME_DIR='$work' XDG_CONFIG_HOME='$work' exec '$program' --headless --camera=http://127.0.0.1:$port/x")
  port=$(free_port); mjpeg_camera "$port"
  theirs=$(cpu_of ffmpeg -nostdin -i "http://127.0.0.1:$port/x" -f null -)
  ratios+=("$(ratio "$ours" "$theirs")")
  echo "  Motion JPEG round $round: torvelle ${ours} s CPU, ffmpeg ${theirs} s; ratio ${ratios[-1]}"
done
echo "Motion JPEG 640x480 15 fps, ${seconds} s: median ratio $(median "${ratios[@]}") (goal <= 0.25)"

# 2. H.264 over RTSP.
port=$(free_port)
: >"$work/rtsp.log"
/usr/bin/python3 "$root/tests/netcam/rtsp_camera.py" "$port" h264 640x480 15 >"$work/rtsp.log" &
servers+=($!)
until grep -q ready "$work/rtsp.log"; do sleep 0.05; done
ratios=()
for ((round = 1; round <= rounds; round++)); do
  ours=$(cpu_of bash -c "cd '$work' && XDG_RUNTIME_DIR='$work' XDG_CONFIG_HOME='$work' exec '$program' --headless --camera=rtsp://127.0.0.1:$port/cam")
  theirs=$(cpu_of ffmpeg -nostdin -threads 1 -rtsp_transport tcp -i "rtsp://127.0.0.1:$port/cam" -f null -)
  ratios+=("$(ratio "$ours" "$theirs")")
  echo "  H.264 round $round: torvelle ${ours} s CPU, ffmpeg -threads 1 ${theirs} s; ratio ${ratios[-1]}"
done
echo "H.264 640x480 15 fps, ${seconds} s: median ratio $(median "${ratios[@]}") (goal <= 1.1)"

# 3. The camera's return.
for away in 5 20; do
  port=$(free_port); mjpeg_camera "$port"
  camera=${servers[-1]}
  rm -f "$work/share/image.jpg"
  (cd "$work" && XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work exec "$program" --headless "--camera=http://127.0.0.1:$port/x" >"$work/journal.txt" 2>/dev/null) &
  torvelle=$!
  until grep -q "Image transférée sur le réseau" "$work/journal.txt" 2>/dev/null; do sleep 0.05; done
  kill "$camera"; wait "$camera" 2>/dev/null || true
  until grep -q "Webcam perdue" "$work/journal.txt"; do sleep 0.05; done
  lost=$(date +%s.%N)
  sleep "$away"
  published=$(grep -c "Image transférée sur le réseau" "$work/journal.txt")
  back=$(date +%s.%N)
  mjpeg_camera "$port"
  until (( $(grep -c "Image transférée sur le réseau" "$work/journal.txt") > published )); do sleep 0.02; done
  first=$(date +%s.%N)
  kill -TERM "$torvelle"; wait "$torvelle" 2>/dev/null || true
  /usr/bin/python3 -c "
lost, back, first = $lost, $back, $first
interval = min(30.0, max(2.0, (back - lost) / 4))
print('camera away %.0f s: back -> first picture published %.2f s (goal <= retry interval %.1f s + one tick 1 s)' % (back - lost, first - back, interval))"
done
