#!/usr/bin/env bash
# The picture files of a timed run under a full disk (strace --inject ENOSPC):
# each write, each creating open, each close and each rename that writes
# image.jpg, the numbered pair or a copy into the network folder fails in turn,
# within the first two of three ticks of fault_probe_snapshot (the real snapshot
# cycle and copy, with the network copies and the numbered pairs ticked).
# After each: the error is shown for that tick alone, no picture is journaled
# as transferred that is not whole in the network folder, no partial picture
# is left under a published name and no temporary file behind (the probe's
# checks), and the last tick publishes everything again. Prints one line per
# system call with its count of injection points.
#
#   inject-picture-files.sh PROBE
set -euo pipefail
probe=$1
command -v strace >/dev/null || { echo "FAIL: strace is missing (scripts/setup.sh installs it)"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The probe draws the stamp through Qt, which wants a runtime folder of its own.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
syscalls=write,writev,openat,close,rename
broken=0
fail() { echo "FAIL: $*"; broken=1; }
fresh() { rm -rf "$scratch/work" "$scratch/share"; mkdir "$scratch/work" "$scratch/share"; }
last_tick_lines=" - Image acquise.| - Image transférée sur le réseau.| - Image périodique et vignette transférées sur le réseau."

# The last tick's journal: its date line and the three lines of a full publication.
published_in_tick() {
  local out=$1 tick=$2
  [[ $(grep -c "^tick $tick: " "$out") == 4 ]] &&
    [[ $(grep "^tick $tick: " "$out" | tail -3 | sed "s/^tick $tick: //" | paste -sd'|') == "$last_tick_lines" ]]
}

# A first run as the tests' user may write the font caches (fontconfig, for the
# stamp): a run before the counted one, so that every run counts the same calls.
fresh
"$probe" "$scratch/work" "$scratch/share" 1 </dev/null >/dev/null 2>&1 || true
fresh
strace -o "$scratch/trace" -y -e trace=$syscalls "$probe" "$scratch/work" "$scratch/share" 3 \
  </dev/null >"$scratch/out" 2>"$scratch/err"
if [[ -s $scratch/err ]] || grep -q BROKEN "$scratch/out" || ! published_in_tick "$scratch/out" 3; then
  fail "the run fails without a fault:"
  cat "$scratch/out" "$scratch/err"
  exit 1
fi

# What a traced call writes: a copy into the network folder, a numbered picture
# or thumbnail, or image.jpg (an awk function, for the count and for the check).
target_of='function target_of(line) {
  if (index(line, share)) return "network-folder copy"
  if (line ~ /vimage_[0-9]+\.jpg/) return "vimage_N.jpg"
  if (line ~ /image_[0-9]+\.jpg/) return "image_N.jpg"
  return "image.jpg"
}'

# The injection points of ticks 1 and 2, as "name number tick target": numbered
# per system call as strace counts them; a tick starts with the grab's creating
# open of image.bmp; the target is what the call writes. A close counts when it
# closes a file opened to be written (the probe's own checks read the files).
awk -v share="$scratch/share/" "$target_of"'
  /^[a-z0-9_]+\(/ {
    name = substr($0, 1, index($0, "(") - 1); n[name]++
    if (name == "openat" && $0 ~ /image\.bmp/ && $0 ~ /O_CREAT/) tick++
    if (name == "close") {
      fd = substr($0, 7) + 0
      opened = fd in writing
      delete writing[fd]
      if (!opened) next
    }
    if ($0 ~ /image\.bmp/ || $0 !~ /v?image(_[0-9]+)?\.jpg/) next
    if (name == "openat") {
      if ($0 !~ /O_CREAT/) next
      if (match($0, /= [0-9]+</)) writing[substr($0, RSTART + 2, RLENGTH - 3) + 0] = 1
    }
    if (tick > 2) next
    print name, n[name], tick, target_of($0)
  }' "$scratch/trace" >"$scratch/points"

for name in $(awk '{ print $1 }' "$scratch/points" | sort -u); do
  count=0
  while read -r _ number tick target; do
    fresh
    strace -o "$scratch/injected" -y -e trace="$name" -e inject="$name:error=ENOSPC:when=$number" \
      "$probe" "$scratch/work" "$scratch/share" 3 </dev/null >"$scratch/out" 2>"$scratch/err" ||
      fail "$name #$number ($target, tick $tick): the probe died"
    what="$name #$number ($target, tick $tick)"
    # The failure must land on the call the counted run saw there.
    hit=$(grep -m1 '(INJECTED)' "$scratch/injected" || true)
    [[ -n $hit && $(awk -v share="$scratch/share/" "$target_of"' { print target_of($0) }' <<<"$hit") == "$target" ]] ||
      fail "$what: the injected failure fell elsewhere: ${hit:-no call}"
    grep BROKEN "$scratch/out" | sed "s/^/FAIL: $what: /" && broken=1
    errors=$(grep -c '^tick ' "$scratch/err" || true)
    if [[ $errors != 1 ]] || ! grep -q "^tick $tick: .*No space left on device" "$scratch/err"; then
      fail "$what: the error is not shown once for its tick: $(cat "$scratch/err")"
    fi
    published_in_tick "$scratch/out" 3 || fail "$what: the next ticks do not publish again"
    count=$((count + 1))
  done < <(awk -v name="$name" '$1 == name' "$scratch/points")
  targets=$(awk -v name="$name" '$1 == name { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }' "$scratch/points" |
    sort | uniq -c | awk '{ n = $1; $1 = ""; printf "%s%s%s", sep, n, $0; sep = ", " }')
  echo "picture files: $name ENOSPC at $count point(s) ($targets): error shown for its tick, nothing journaled as transferred that was not, no partial picture or temporary file left, the next tick published again"
done
for needed in write writev openat close rename; do
  grep -q "^$needed " "$scratch/points" || fail "no $needed call writes a picture: the trace is not what this script reads"
done
((broken == 0)) || exit 1
echo "picture files: every injected ENOSPC was shown and ridden through"
