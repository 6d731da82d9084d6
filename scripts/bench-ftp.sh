#!/usr/bin/env bash
# Upload speed of Torvelle's FTP client against curl, on one pyftpdlib server on
# loopback, in rounds that alternate the two: per delivery for a 100 KB picture, data
# rate for a 20 MB file. Our side is timed by Google Benchmark (bench_delivery), curl's
# by its own time_total, which leaves out its start-up.
#
#   bash scripts/bench-ftp.sh [build-folder] [rounds]
#
# The build folder must hold bench_delivery (ninja -C build bench_delivery).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
bench=$build/bench/delivery/bench_delivery
if [[ ! -x $bench ]]; then
  echo "bench-ftp: $bench is missing; build it with: ninja -C $build bench_delivery" >&2
  exit 1
fi

work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/ours" "$work/home/curl" "$work/files" "$work/results"
head -c $((100 * 1024)) /dev/urandom >"$work/files/100KB.jpg"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/files/20MB.jpg"

/usr/bin/python3 tests/testdata/delivery/ftpserver.py "$work/home" bench bench >"$work/port" &
server=$!
for _ in $(seq 100); do
  [[ -s $work/port ]] && break
  sleep 0.1
done
port=$(head -n1 "$work/port")
[[ -n $port ]] || { echo "bench-ftp: the FTP server did not start" >&2; exit 1; }
export TORVELLE_BENCH_FTP_PORT=$port

declare -A curl_runs=([100KB]=30 [20MB]=5)
for round in $(seq "$rounds"); do
  for size in 100KB 20MB; do
    "$bench" --benchmark_filter="BM_SendByFtp/$size/" --benchmark_format=json \
      --benchmark_out="$work/results/ours-$size-$round.json" >/dev/null
    for _ in $(seq "${curl_runs[$size]}"); do
      curl -sS -o /dev/null --disable-eprt --ftp-port 127.0.0.1 --user bench:bench \
        -T "$work/files/$size.jpg" "ftp://127.0.0.1:$port/curl/" -w '%{time_total}\n' \
        >>"$work/results/curl-$size.txt"
    done
  done
done

/usr/bin/python3 - "$work/results" "$rounds" <<'PY'
import json, statistics, sys, pathlib
results, rounds = pathlib.Path(sys.argv[1]), int(sys.argv[2])
sizes = {"100KB": 100 * 1024, "20MB": 20 * 1024 * 1024}
summary = {}
for size, nbytes in sizes.items():
    ours = []  # seconds per delivery, one mean per round
    for r in range(1, rounds + 1):
        data = json.loads((results / f"ours-{size}-{r}.json").read_text())
        bench = next(b for b in data["benchmarks"] if b["name"].startswith("BM_SendByFtp/" + size))
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[bench["time_unit"]]
        ours.append(bench["real_time"] * scale)
    curl = [float(x) for x in (results / f"curl-{size}.txt").read_text().split()]
    summary[size] = (statistics.median(ours), statistics.median(curl), len(curl))
    o, c, n = summary[size]
    print(f"{size}: ours median {o*1e3:8.2f} ms/delivery ({nbytes/o/1e6:7.1f} MB/s) over {rounds} rounds;"
          f" curl median {c*1e3:8.2f} ms ({nbytes/c/1e6:7.1f} MB/s) over {n} runs")
o, c, _ = summary["100KB"]
print(f"100KB: ours - curl = {(o - c)*1e3:+.2f} ms (target: at most +1 ms)  {'OK' if o <= c + 1e-3 else 'MISSED'}")
o, c, _ = summary["20MB"]
print(f"20MB: our data rate / curl's = {c / o:.2f} (target: at least 0.80)  {'OK' if c / o >= 0.8 else 'MISSED'}")
PY
