#!/usr/bin/env bash
# Upload speed of Torvelle's SFTP client (SendBySftp, bench_sftp) against OpenSSH's
# `sftp -b`, on one OpenSSH sshd on loopback, in rounds that alternate the two: the time of
# one delivery of a 100 KB picture, connection included, and the data rate of a 20 MB file;
# each both directly and through a relay that holds each direction's bytes for 15 ms (a
# server 30 ms away; the kernel here has no netem). Both log in with the same Ed25519 key
# and check the same known_hosts. sftp's time is its whole run (start, connection, `put`);
# ours is SendBySftp's (connection, host key, login, temporary file, replacement).
# Where libssh-dev is installed, bench_libssh_sftp makes the same deliveries with libssh,
# the figures behind the choice of libssh2.
#
#   bash scripts/bench-sftp.sh [build-folder] [rounds]
#
# Needs root (sshd) and the build folder's bench_sftp (ninja -C build bench_sftp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
bench=$build/bench/delivery/bench_sftp
libssh_bench=$build/bench/delivery/bench_libssh_sftp
if [[ ! -x $bench ]]; then
  echo "bench-sftp: $bench is missing; build it with: ninja -C $build bench_sftp" >&2
  exit 1
fi
if [[ $(id -u) != 0 || ! -x /usr/sbin/sshd ]]; then
  echo "bench-sftp: needs root and sshd (scripts/setup.sh installs openssh-server)" >&2
  exit 1
fi

work=$(mktemp -d)
children=()
cleanup() {
  for pid in "${children[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
read -r user _ < <(bash tests/testdata/delivery/sftp-account.sh)
mkdir -p "$work/site" "$work/files" "$work/results"
chown "$user" "$work/site"
head -c $((100 * 1024)) /dev/urandom >"$work/files/100KB.jpg"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/files/20MB.jpg"
ssh-keygen -q -t ed25519 -N '' -C bench -f "$work/id_ed25519"

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bash tests/testdata/delivery/sshd-run.sh "$work/sshd" "$port" >"$work/sshd.log" 2>&1 &
children+=($!)
for _ in $(seq 100); do
  if /usr/bin/python3 - "$port" <<'PY' 2>/dev/null; then break; fi
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
sys.exit(0 if s.recv(4) == b"SSH-" else 1)
PY
  sleep 0.1
done
cat "$work/id_ed25519.pub" >>"$work/sshd/authorized_keys"

coproc relay { exec /usr/bin/python3 tests/testdata/delivery/tcp-relay.py "$port" --delay-ms 15; }
children+=($relay_PID)
read -r relay_port <&"${relay[0]}"

read -r type key _ <"$work/sshd/host_ed25519.pub"
for p in "$port" "$relay_port"; do
  echo "[127.0.0.1]:$p $type $key" >>"$work/known_hosts"
done

export TORVELLE_BENCH_SFTP_USER=$user TORVELLE_BENCH_SFTP_KEY=$work/id_ed25519 \
  TORVELLE_BENCH_SFTP_FOLDER=$work/site TORVELLE_BENCH_SFTP_KNOWN_HOSTS=$work/known_hosts

# Times one `sftp -b` upload of $2 to port $1, in seconds, appended to $3.
time_sftp() {
  local start end
  start=$(date +%s.%N)
  sftp -q -b <(echo "put $2 $work/site/sftp-$(basename "$2")") -i "$work/id_ed25519" \
    -o UserKnownHostsFile="$work/known_hosts" -o StrictHostKeyChecking=yes -o BatchMode=yes \
    -P "$1" "$user@127.0.0.1" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }' >>"$3"
}

declare -A sftp_runs=([100KB]=5 [20MB]=2)
links=(direct 30ms)
declare -A link_port=([direct]=$port [30ms]=$relay_port)
for round in $(seq "$rounds"); do
  for link in "${links[@]}"; do
    export TORVELLE_BENCH_SFTP_SERVER=127.0.0.1:${link_port[$link]}
    for size in 100KB 20MB; do
      "$bench" --benchmark_filter="BM_SendBySftp/$size/" --benchmark_format=json \
        --benchmark_out="$work/results/$link-ours-$size-$round.json" >/dev/null
      if [[ -x $libssh_bench ]]; then
        "$libssh_bench" --benchmark_filter="BM_LibsshSftp/$size/" --benchmark_format=json \
          --benchmark_out="$work/results/$link-libssh-$size-$round.json" >/dev/null
      fi
      for _ in $(seq "${sftp_runs[$size]}"); do
        time_sftp "${link_port[$link]}" "$work/files/$size.jpg" "$work/results/$link-sftp-$size.txt"
      done
    done
  done
done

/usr/bin/python3 - "$work/results" "$rounds" "${links[@]}" <<'PY'
import json, statistics, sys, pathlib
results, rounds, links = pathlib.Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
sizes = {"100KB": 100 * 1024, "20MB": 20 * 1024 * 1024}
missed = 0

def medians(link, who, prefix, size):
    times = []
    for r in range(1, rounds + 1):
        path = results / f"{link}-{who}-{size}-{r}.json"
        if not path.exists():
            return None
        data = json.loads(path.read_text())
        bench = next(b for b in data["benchmarks"] if b["name"].startswith(prefix + size))
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[bench["time_unit"]]
        times.append(bench["real_time"] * scale)
    return statistics.median(times)

for link in links:
    summary = {}
    for size, nbytes in sizes.items():
        ours = medians(link, "ours", "BM_SendBySftp/", size)
        libssh = medians(link, "libssh", "BM_LibsshSftp/", size)
        runs = [float(x) for x in (results / f"{link}-sftp-{size}.txt").read_text().split()]
        sftp = statistics.median(runs)
        summary[size] = (ours, sftp)
        line = (f"{link} {size}: ours median {ours*1e3:8.1f} ms/delivery ({nbytes/ours/1e6:6.1f} MB/s) over {rounds} rounds;"
                f" sftp -b median {sftp*1e3:8.1f} ms ({nbytes/sftp/1e6:6.1f} MB/s) over {len(runs)} runs")
        if libssh is not None:
            line += f"; libssh {libssh*1e3:8.1f} ms ({nbytes/libssh/1e6:6.1f} MB/s)"
        print(line)
    o, s = summary["100KB"]
    ok = o <= s
    missed += link == "direct" and not ok
    print(f"{link} 100KB: ours / sftp = {o / s:.2f} (target: at most 1.0)  {'OK' if ok else 'MISSED'}")
    o, s = summary["20MB"]
    ok = s / o >= 0.9
    missed += link == "direct" and not ok
    print(f"{link} 20MB: our data rate / sftp's = {s / o:.2f} (target: at least 0.90)  {'OK' if ok else 'MISSED'}")
sys.exit(1 if missed else 0)
PY
