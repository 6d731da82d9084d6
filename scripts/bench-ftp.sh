#!/usr/bin/env bash
# Upload speed of Torvelle's FTP client against curl, each pair on one server on
# loopback, in rounds that alternate the two: per delivery for a 100 KB picture, data
# rate for a 20 MB file. Our side is timed by Google Benchmark (bench_delivery), curl's
# by its own time_total, which leaves out its start-up.
#
#   bash scripts/bench-ftp.sh [build-folder] [rounds]
#
# Servers and modes:
#   active   pyftpdlib          ours in active mode   / curl --ftp-port 127.0.0.1 --disable-eprt
#   passive  the same pyftpdlib ours with "Passif"    / curl --ftp-pasv
#   passive  vsftpd             ours with "Passif"    / curl --ftp-pasv
#   ftps     vsftpd, TLS required, sessions resumed on data connections (a certificate
#            made here): ours with "TLS" and the certificate's fingerprint, in passive
#            mode / curl --ssl-reqd --cacert <the certificate> --ftp-pasv
#   passive  ProFTPD            ours with "Passif"    / curl --ftp-pasv
#   ftps     ProFTPD, mod_tls at its defaults (TLS required, session reuse required),
#            the same certificate: as for vsftpd
# vsftpd and ProFTPD need root, and ProFTPD the packages that scripts/setup.sh unpacks;
# without them those pairs are left out, with a note.
#
# Targets: 100 KB at most 1 ms slower than curl per delivery; 20 MB at least curl's
# data rate.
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
# ProFTPD's sessions run as "ftp" in a folder inside: it must be able to walk into it.
chmod 755 "$work"
servers=()
cleanup() {
  # wait gives the signal's status: not a failure here.
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/ours" "$work/home/curl" "$work/files" "$work/results"
head -c $((100 * 1024)) /dev/urandom >"$work/files/100KB.jpg"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/files/20MB.jpg"

/usr/bin/python3 tests/testdata/delivery/ftpserver.py "$work/home" bench bench >"$work/port" &
servers+=($!)
for _ in $(seq 100); do
  [[ -s $work/port ]] && break
  sleep 0.1
done
pyport=$(head -n1 "$work/port")
[[ -n $pyport ]] || { echo "bench-ftp: the FTP server did not start" >&2; exit 1; }

# A free port on loopback for vsftpd.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits for a server on port $1 to greet.
wait_for_greeting() {
  for _ in $(seq 100); do
    if /usr/bin/python3 - "$1" <<'PY' 2>/dev/null; then return 0; fi
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
sys.exit(0 if s.recv(3) == b"220" else 1)
PY
    sleep 0.1
  done
  return 1
}

# Starts vsftpd in folder $2 (more arguments go to vsftpd-run.sh) and sets the variable
# named $1 to its port. Not in a subshell, so that the cleanup knows the server.
start_vsftpd() {
  local variable=$1 folder=$2 port
  shift 2
  port=$(free_port)
  bash tests/testdata/delivery/vsftpd-run.sh "$folder" "$port" "$@" >"$folder.log" 2>&1 &
  servers+=($!)
  wait_for_greeting "$port" || { echo "bench-ftp: vsftpd did not start; see $folder.log" >&2; exit 1; }
  mkdir -p "$folder/home/pub/ours" "$folder/home/pub/curl"
  chown ftp "$folder/home/pub/ours" "$folder/home/pub/curl"
  printf -v "$variable" '%s' "$port"
}

# Starts ProFTPD from the unpacked packages in folder $2 (more arguments go to
# proftpd-run.sh) and sets the variable named $1 to its port.
ftp_servers=${TORVELLE_FTP_SERVERS:-/var/cache/torvelle/ftp-servers}
start_proftpd() {
  local variable=$1 folder=$2 port
  shift 2
  port=$(free_port)
  bash tests/testdata/delivery/proftpd-run.sh "$ftp_servers" "$folder" "$port" "$@" >"$folder.log" 2>&1 &
  servers+=($!)
  wait_for_greeting "$port" || { echo "bench-ftp: ProFTPD did not start; see $folder.log" >&2; exit 1; }
  mkdir -p "$folder/home/ours" "$folder/home/curl"
  chown ftp:ftp "$folder/home/ours" "$folder/home/curl"
  printf -v "$variable" '%s' "$port"
}

pairs=(active-pyftpdlib passive-pyftpdlib)
if [[ $(id -u) == 0 && -x /usr/sbin/vsftpd ]]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null
  fingerprint=$(openssl x509 -noout -fingerprint -sha256 -in "$work/cert.pem" | cut -d= -f2)
  mkdir -p "$work/vsftpd-plain" "$work/vsftpd-tls"
  start_vsftpd vsport "$work/vsftpd-plain"
  start_vsftpd tlsport "$work/vsftpd-tls" --tls "$work/cert.pem" "$work/key.pem"
  pairs+=(passive-vsftpd ftps-vsftpd)
  if [[ -x $ftp_servers/usr/sbin/proftpd ]]; then
    mkdir -p "$work/proftpd-plain" "$work/proftpd-tls"
    start_proftpd proport "$work/proftpd-plain"
    start_proftpd protlsport "$work/proftpd-tls" --tls "$work/cert.pem" "$work/key.pem"
    pairs+=(passive-proftpd ftps-proftpd)
  else
    echo "bench-ftp: ProFTPD is not unpacked in $ftp_servers (scripts/setup.sh): its pairs are left out" >&2
  fi
else
  echo "bench-ftp: not root or no vsftpd: the vsftpd and ProFTPD pairs (passive, FTPS) are left out" >&2
fi

# Sets, for pair $1, our settings (exported for bench_delivery) and curl's arguments.
configure() {
  unset TORVELLE_BENCH_FTP_USER TORVELLE_BENCH_FTP_PASSWORD TORVELLE_BENCH_FTP_FOLDER \
    TORVELLE_BENCH_FTP_FINGERPRINT
  case $1 in
  active-pyftpdlib)
    export TORVELLE_BENCH_FTP_PORT=$pyport TORVELLE_BENCH_FTP_MODE=active
    curl_args=(--disable-eprt --ftp-port 127.0.0.1 --user bench:bench "ftp://127.0.0.1:$pyport/curl/") ;;
  passive-pyftpdlib)
    export TORVELLE_BENCH_FTP_PORT=$pyport TORVELLE_BENCH_FTP_MODE=passive
    curl_args=(--ftp-pasv --user bench:bench "ftp://127.0.0.1:$pyport/curl/") ;;
  passive-vsftpd)
    export TORVELLE_BENCH_FTP_PORT=$vsport TORVELLE_BENCH_FTP_MODE=passive TORVELLE_BENCH_FTP_USER=anonymous \
      TORVELLE_BENCH_FTP_PASSWORD=bench@ TORVELLE_BENCH_FTP_FOLDER=pub/ours
    curl_args=(--ftp-pasv --user anonymous:bench@ "ftp://127.0.0.1:$vsport/pub/curl/") ;;
  ftps-vsftpd)
    export TORVELLE_BENCH_FTP_PORT=$tlsport TORVELLE_BENCH_FTP_MODE=ftps TORVELLE_BENCH_FTP_USER=anonymous \
      TORVELLE_BENCH_FTP_PASSWORD=bench@ TORVELLE_BENCH_FTP_FOLDER=pub/ours \
      TORVELLE_BENCH_FTP_FINGERPRINT=$fingerprint
    curl_args=(--ftp-pasv --ssl-reqd --cacert "$work/cert.pem" --user anonymous:bench@
      "ftp://localhost:$tlsport/pub/curl/") ;;
  passive-proftpd)
    export TORVELLE_BENCH_FTP_PORT=$proport TORVELLE_BENCH_FTP_MODE=passive TORVELLE_BENCH_FTP_USER=camera \
      TORVELLE_BENCH_FTP_PASSWORD=s3cret TORVELLE_BENCH_FTP_FOLDER=ours
    curl_args=(--ftp-pasv --user camera:s3cret "ftp://127.0.0.1:$proport/curl/") ;;
  ftps-proftpd)
    export TORVELLE_BENCH_FTP_PORT=$protlsport TORVELLE_BENCH_FTP_MODE=ftps TORVELLE_BENCH_FTP_USER=camera \
      TORVELLE_BENCH_FTP_PASSWORD=s3cret TORVELLE_BENCH_FTP_FOLDER=ours \
      TORVELLE_BENCH_FTP_FINGERPRINT=$fingerprint
    curl_args=(--ftp-pasv --ssl-reqd --cacert "$work/cert.pem" --user camera:s3cret
      "ftp://localhost:$protlsport/curl/") ;;
  esac
}

declare -A curl_runs=([100KB]=30 [20MB]=5)
for round in $(seq "$rounds"); do
  for pair in "${pairs[@]}"; do
    configure "$pair"
    for size in 100KB 20MB; do
      "$bench" --benchmark_filter="BM_SendByFtp/$size/" --benchmark_format=json \
        --benchmark_out="$work/results/$pair-ours-$size-$round.json" >/dev/null
      for _ in $(seq "${curl_runs[$size]}"); do
        curl -sS -o /dev/null -T "$work/files/$size.jpg" "${curl_args[@]}" -w '%{time_total}\n' \
          >>"$work/results/$pair-curl-$size.txt"
      done
    done
  done
done

/usr/bin/python3 - "$work/results" "$rounds" "${pairs[@]}" <<'PY'
import json, statistics, sys, pathlib
results, rounds, pairs = pathlib.Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
sizes = {"100KB": 100 * 1024, "20MB": 20 * 1024 * 1024}
missed = 0
for pair in pairs:
    summary = {}
    for size, nbytes in sizes.items():
        ours = []  # seconds per delivery, one mean per round
        for r in range(1, rounds + 1):
            data = json.loads((results / f"{pair}-ours-{size}-{r}.json").read_text())
            bench = next(b for b in data["benchmarks"] if b["name"].startswith("BM_SendByFtp/" + size))
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[bench["time_unit"]]
            ours.append(bench["real_time"] * scale)
        curl = [float(x) for x in (results / f"{pair}-curl-{size}.txt").read_text().split()]
        summary[size] = (statistics.median(ours), statistics.median(curl), len(curl))
        o, c, n = summary[size]
        print(f"{pair} {size}: ours median {o*1e3:8.2f} ms/delivery ({nbytes/o/1e6:7.1f} MB/s) over {rounds} rounds;"
              f" curl median {c*1e3:8.2f} ms ({nbytes/c/1e6:7.1f} MB/s) over {n} runs")
    o, c, _ = summary["100KB"]
    ok = o <= c + 1e-3
    missed += not ok
    print(f"{pair} 100KB: ours - curl = {(o - c)*1e3:+.2f} ms (target: at most +1 ms)  {'OK' if ok else 'MISSED'}")
    o, c, _ = summary["20MB"]
    ok = c / o >= 1.0
    missed += not ok
    print(f"{pair} 20MB: our data rate / curl's = {c / o:.2f} (target: at least 1.00)  {'OK' if ok else 'MISSED'}")
PY
