#!/usr/bin/env bash
# Speed of the video compilation beside ffmpeg. bench_video compiles the same 300
# pictures of 640 x 480 by each path and runs
#   ffmpeg -framerate 12 -i image_%04d.jpg -c:v mjpeg -q:v 3 -threads 1
# on that folder in the same run; this prints each path's frames per second as a
# multiple of ffmpeg's (medians of the repetitions, wall and CPU time), with the
# goal for each: 0.8 for the paths that decode and re-encode, 5 for the copy path.
# Exits with 1 when a goal is missed.
#
#   bash scripts/bench-video.sh [build-folder] [repetitions]
#
# The build folder must hold bench_video (ninja -C build bench_video).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repetitions=${2:-3}
bench=$build/bench/video/bench_video
if [[ ! -x $bench ]]; then
  echo "bench-video: $bench is missing; build it with: ninja -C $build bench_video" >&2
  exit 1
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$bench" --benchmark_filter='Ffmpeg|Ours' --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json

python3 - "$results" <<'PYTHON'
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"].split("/")[0]: r for r in runs if r.get("aggregate_name") == "median"}
ffmpeg = median["BM_FfmpegMotionJpeg"]
goals = [
    ("BM_OursMotionJpeg", "Motion JPEG, decoded and re-encoded", 0.8),
    ("BM_OursMpeg4", "MPEG-4 part 2, decoded and encoded", 0.8),
    ("BM_OursUncompressed", "uncompressed RGB 24, decoded", 0.8),
    ("BM_OursMotionJpegCopy", "Motion JPEG, copied", 5.0),
]
print(f"\nffmpeg: {ffmpeg['fps']:.0f} frames/s wall, {ffmpeg['cpu_fps']:.0f} frames/s CPU")
missed = False
for name, label, goal in goals:
    ours = median[name]
    wall = ours["fps"] / ffmpeg["fps"]
    cpu = ours["cpu_fps"] / ffmpeg["cpu_fps"]
    verdict = "meets" if min(wall, cpu) >= goal else "MISSES"
    missed |= verdict == "MISSES"
    print(f"{label:40s} {ours['fps']:8.0f} frames/s  x{wall:6.2f} wall  x{cpu:6.2f} CPU  "
          f"(goal x{goal}: {verdict})")
sys.exit(1 if missed else 0)
PYTHON
