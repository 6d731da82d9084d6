#!/usr/bin/env bash
# A long run of the real program as a server runs it, to show that it rides
# through outages without growing (not a CI test; run as root, as CI does):
#
#   bash scripts/soak-headless.sh [ticks] [build folder] [report folder]
#
# `torvelle --headless --camera=test` in a scratch folder, a timed run at a
# 1 s period publishing each picture and each numbered pair (every picture is
# stored, no ring) by FTP to pyftpdlib on port 21 of a loopback address of its
# own and into a network folder. Every OUTAGE_EVERY seconds (default 180) the
# FTP server is killed and started again OUTAGE_SECONDS later (default 30);
# every READ_ONLY_EVERY seconds (default 900) the network folder is made
# read-only (a read-only bind mount over it) for READ_ONLY_SECONDS (default
# 120). Every 30 s the program's resident memory, threads and open files are
# sampled. After `ticks` pictures (default 20 000) the program is stopped with
# SIGTERM and the script checks:
# - open files and threads at the end as after the first minute, resident
#   memory within 2 MB of it, also at every sample between (headless, the
#   journal goes to standard output and is not kept);
# - once the last outage is over and the outbox (torvelle-outbox.txt) has
#   emptied, the server's and the network folder's numbered files are exactly
#   the program's own, byte for byte: every pair missed during an outage was
#   sent again;
# - standard error holds one line per failure, none of them unexpected.
# The report folder (default build/soak-headless) keeps the journal, standard
# error, the samples and a summary.
#
# CLOCK_RATE=N (default 1) runs the program's clocks, the wall clock and the
# monotonic one that drives its timer, N times as fast (libfaketime, a Debian
# package): a run of 20 000 ticks of its 1 s period then takes 20 000 / N
# seconds. The outages and read-only spells keep their real durations.
set -euo pipefail
cd "$(dirname "$0")/.."
ticks=${1:-20000}
build=${2:-build}
report=${3:-$build/soak-headless}
outage_every=${OUTAGE_EVERY:-180}
outage_seconds=${OUTAGE_SECONDS:-30}
read_only_every=${READ_ONLY_EVERY:-900}
read_only_seconds=${READ_ONLY_SECONDS:-120}
clock_rate=${CLOCK_RATE:-1}
program=$PWD/$build/src/app/torvelle
[[ -x $program ]] || { echo "soak: build the program first: ninja -C $build torvelle" >&2; exit 2; }
[[ $(id -u) == 0 ]] || { echo "soak: run as root (port 21, the read-only bind mount)" >&2; exit 2; }
clock=()
if [[ $clock_rate != 1 ]]; then
  [[ $clock_rate =~ ^[1-9][0-9]*$ ]] || { echo "soak: CLOCK_RATE is a whole number of 1 or more" >&2; exit 2; }
  faketime=$(find /usr/lib -path '*/faketime/libfaketimeMT.so.1' -print -quit)
  [[ -n $faketime ]] || { echo "soak: CLOCK_RATE needs libfaketime: apt-get install libfaketime" >&2; exit 2; }
  clock=(LD_PRELOAD="$faketime" FAKETIME="+0 x$clock_rate")
fi

scratch=$(mktemp -d /tmp/torvelle-soak-XXXXXX)
work=$scratch/work share=$scratch/share server_root=$scratch/server
mkdir -p "$work" "$share" "$server_root" "$report"
report=$(cd "$report" && pwd) # the program runs in its own folder
host=127.$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
mkfifo "$scratch/server-input"
exec 3<>"$scratch/server-input" # held open: the server ends when its input ends
server_pid=
program_pid=

start_server() {
  /usr/bin/python3 tests/testdata/delivery/ftpserver.py "$server_root" camera s3cret \
    --address "$host" --port 21 --exit-with-stdin <"$scratch/server-input" >"$scratch/server-port" 2>>"$report/server.log" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s $scratch/server-port ]] && return; sleep 0.1; done
  echo "soak: the FTP server did not start" >&2
  exit 1
}
stop_server() { [[ -n $server_pid ]] && kill -9 "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true; server_pid=; }
# Fails while the program has a file open in the folder: tried again a second later.
read_write() { ! mountpoint -q "$share" || umount "$share" 2>/dev/null; }
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  stop_server
  read_write || umount -l "$share" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

iconv -f UTF-8 -t WINDOWS-1252 >"$work/torvelle.ini" <<INI
[FTP]
Serveur=$host
Identifiant=camera
Passe=s3cret
Dossier=/
Passif=1
[PHOTO]
vignettes=80
période1=1
période2=1
Image_ftp=1
Image_lan=1
Stockage_ftp=1
Stockage_lan=1
Images_max=0
Dossier=$share
Qualité=85
Détection=0
INI

start_server
cd "$work"
env "${clock[@]}" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" "$program" --headless --camera=test \
  >"$report/journal.txt" 2>"$report/errors.txt" &
program_pid=$!
cd - >/dev/null

# The journal's tick lines start with the date, a digit in every locale.
ticks_so_far() { grep -c '^[0-9]' "$report/journal.txt" || true; }
sample() {
  local rss threads files
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$program_pid/status")
  threads=$(awk '/^Threads/ { print $2 }' "/proc/$program_pid/status")
  # The least of five readings 50 ms apart: a tick's delivery holds a socket
  # for a moment (more of them while waiting pairs are sent again), a leak in
  # every reading.
  files=$(for _ in 1 2 3 4 5; do find "/proc/$program_pid/fd" -mindepth 1 -maxdepth 1 | wc -l; sleep 0.05; done |
    sort -n | head -1)
  echo "$SECONDS $(ticks_so_far) $rss $threads $files" >>"$report/samples.txt"
}

echo "seconds ticks rss_kB threads open_files" >"$report/samples.txt"
SECONDS=0
outages=0 read_only_spells=0
next_outage=$outage_every next_read_only=$read_only_every next_sample=0
server_back_at=-1 read_write_at=-1
while (($(ticks_so_far) < ticks)); do
  kill -0 "$program_pid" 2>/dev/null || { echo "soak: the program ended" >&2; exit 1; }
  if ((SECONDS >= next_sample)); then sample; next_sample=$((next_sample + 30)); fi
  if ((SECONDS >= next_outage)); then
    stop_server; outages=$((outages + 1)); server_back_at=$((SECONDS + outage_seconds))
    next_outage=$((next_outage + outage_every))
  fi
  if ((server_back_at >= 0 && SECONDS >= server_back_at)); then start_server; server_back_at=-1; fi
  if ((SECONDS >= next_read_only)); then
    mount --bind "$share" "$share" && mount -o remount,bind,ro "$share"
    read_only_spells=$((read_only_spells + 1)); read_write_at=$((SECONDS + read_only_seconds))
    next_read_only=$((next_read_only + read_only_every))
  fi
  if ((read_write_at >= 0 && SECONDS >= read_write_at)) && read_write; then read_write_at=-1; fi
  sleep 1
done
sample
# The last outage ends, then the outbox empties while the run goes on.
if [[ -z $server_pid ]]; then start_server; server_back_at=-1; fi
until read_write; do sleep 1; done
drain_started=$SECONDS
while [[ -e $work/torvelle-outbox.txt ]] && ((SECONDS - drain_started < 600)); do
  kill -0 "$program_pid" 2>/dev/null || { echo "soak: the program ended" >&2; exit 1; }
  sleep 1
done
drain_seconds=$((SECONDS - drain_started))
left_waiting=0
[[ ! -e $work/torvelle-outbox.txt ]] || left_waiting=$(grep -c '^[a-z]* [0-9]' "$work/torvelle-outbox.txt" || true)
kill -TERM "$program_pid"
wait "$program_pid" || { echo "soak: the program did not stop cleanly" >&2; exit 1; }
program_pid=

# The server and the folder against the program's own numbered files.
checked=0 different=0
for local in "$work"/image_*.jpg "$work"/vimage_*.jpg; do
  [[ -e $local ]] || continue
  name=${local##*/}
  for place in "$server_root/" "$share/"; do
    checked=$((checked + 1))
    cmp -s "$local" "$place$name" || { different=$((different + 1)); echo "differs: $place$name" >>"$report/summary.txt"; }
  done
done
for place in "$server_root/" "$share/"; do
  for remote in "$place"image_*.jpg "$place"vimage_*.jpg; do
    [[ -e $remote && ! -e $work/${remote##*/} ]] || continue
    different=$((different + 1)); echo "not in the program's folder: $remote" >>"$report/summary.txt"
  done
done
caught_up=$(grep -c ' rattrapée ' "$report/journal.txt" || true)

first=$(awk 'NR == 4' "$report/samples.txt") # after the first minute (the header, then 0, 30 and 60 s)
# The lowest and highest resident memory from that sample on.
read -r rss_low rss_high < <(awk 'NR >= 4 { if (low == "" || $3 < low) low = $3; if ($3 > high) high = $3 }
  END { print low, high }' "$report/samples.txt")
last=$(tail -1 "$report/samples.txt")
read -r _ first_ticks rss0 threads0 files0 <<<"$first"
read -r seconds done_ticks rss1 threads1 files1 <<<"$last"
error_lines=$(wc -l <"$report/errors.txt")
# One failure per message: a socket error's text goes on a second line.
failures=$(awk 'previous ~ /^Socket Error # -?[0-9]+$/ { previous = ""; next } { failures++; previous = $0 }
  END { print failures + 0 }' "$report/errors.txt")
# A tick that published everything journaled its pair sent by FTP and copied; any other failed.
failed_ticks=$(awk '/^[0-9]/ { if (started && !(ftp && lan)) failed++; started = 1; ftp = 0; lan = 0 }
  $0 == " - Image périodique et vignette transférées par FTP." { ftp = 1 }
  $0 == " - Image périodique et vignette transférées sur le réseau." { lan = 1 }
  END { if (started && !(ftp && lan)) failed++; print failed + 0 }' "$report/journal.txt")
kinds=$(sed -E 's/[0-9]+/N/g' "$report/errors.txt" | sort | uniq -c | sort -rn)
{
  echo "ticks: $done_ticks in $seconds s (the program's clocks $clock_rate times as fast as the real ones)"
  echo "FTP server outages ridden through: $outages; read-only spells of the network folder: $read_only_spells"
  echo "resident memory: $rss0 kB after the first minute, $rss1 kB at the end, $rss_low to $rss_high kB between (journal: $(wc -l <"$report/journal.txt") lines written, none kept)"
  echo "threads: $threads0 then $threads1; open files: $files0 then $files1"
  echo "pairs sent again from the outbox: $caught_up; the outbox emptied $drain_seconds s after the last outage ($left_waiting left)"
  echo "numbered files of the server and the folder checked against the program's byte for byte: $checked, different or extra: $different"
  echo "ticks that did not publish everything: $failed_ticks; failures on standard error: $failures ($error_lines lines), by kind:"
  echo "$kinds"
} | tee -a "$report/summary.txt"
verdict=0
((different == 0 && left_waiting == 0)) || verdict=1
((files1 <= files0 && threads1 <= threads0)) || { echo "soak: open files or threads grew"; verdict=1; }
# Flat: every sample from the first minute on within 2 MB of that one.
((rss_high - rss0 <= 2048 && rss0 - rss_low <= 2048)) ||
  { echo "soak: resident memory went from $rss0 kB to between $rss_low and $rss_high kB, more than 2 MB away"; verdict=1; }
((failures >= failed_ticks)) || { echo "soak: $failed_ticks ticks failed, $failures failures shown"; verdict=1; }
exit $verdict
