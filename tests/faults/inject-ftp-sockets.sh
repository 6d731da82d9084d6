#!/usr/bin/env bash
# The FTP client under failing socket calls (strace --inject ECONNRESET), with
# a real pyftpdlib server, in active and in passive mode:
# - each connect, sendto, sendfile (the picture, in the clear) and recvfrom of
#   one delivery fails in turn, in the first of three deliveries: the failure is
#   shown (or the call's failure does not matter and the picture is stored), no
#   descriptor is leaked, and the next deliveries store the picture;
# - each of the four fails at every call over 1 000 deliveries: 1 000 errors
#   shown, and as many open descriptors after as before.
# Prints one line per fault with its count of injection points.
#
#   inject-ftp-sockets.sh PROBE
set -euo pipefail
probe=$1
command -v strace >/dev/null || { echo "FAIL: strace is missing (scripts/setup.sh installs it)"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
broken=0
fail() { echo "FAIL: $*"; broken=1; }
reset_text="Socket Error # 104 / Connection reset by peer."

# field NAME: the number after NAME in the probe's output.
field() { awk -v name="$1" '{ for (i = 1; i < NF; ++i) if ($i == name) { print $(i + 1); exit } }' "$scratch/out"; }

for mode in active passive; do
  strace -o "$scratch/trace" -yy -e trace=connect,sendto,sendfile,recvfrom "$probe" 1 $mode </dev/null >"$scratch/out"
  if [[ $(field stored) != 1 ]]; then
    fail "$mode: a delivery fails without a fault"
    cat "$scratch/out"
    continue
  fi
  # The calls of the delivery on TCP sockets, as "name number", numbered per
  # system call as strace counts them.
  awk '/^[a-z]+\(/ { name = substr($0, 1, index($0, "(") - 1); n[name]++;
         if ($0 ~ /^[a-z]+\([0-9]+<TCP:/) print name, n[name] }' "$scratch/trace" >"$scratch/points"

  for name in connect sendto sendfile recvfrom; do
    numbers=$(awk -v name="$name" '$1 == name { print $2 }' "$scratch/points")
    [[ -n $numbers ]] || { fail "$mode: the delivery makes no $name call"; continue; }
    shown=0 ridden=0
    for number in $numbers; do
      what="$mode: $name #$number"
      strace -o /dev/null -e trace="$name" -e inject="$name:error=ECONNRESET:when=$number" \
        "$probe" 3 $mode </dev/null >"$scratch/out" || fail "$what: the probe died"
      failed=$(field failed)
      stored=$(field stored)
      errors=$(grep '^error (' "$scratch/out" | sed 's/^error ([0-9]* times*): //' || true)
      [[ $(field before) == "$(field after)" ]] || fail "$what: descriptors leaked: $(grep descriptors "$scratch/out")"
      if [[ $failed == 1 && $stored == 2 && -n $errors ]]; then
        shown=$((shown + 1))
      elif [[ $failed == 0 && $stored == 3 ]]; then
        ridden=$((ridden + 1))
      else
        fail "$what: $(head -1 "$scratch/out"), errors: $errors"
      fi
    done
    echo "ftp ($mode mode): $name ECONNRESET at $((shown + ridden)) point(s) of one delivery: $shown failed with the error shown, $ridden did not need the call; no descriptor leaked; the next deliveries stored the picture"
  done

  for name in connect sendto sendfile recvfrom; do
    first=$(awk -v name="$name" '$1 == name { print $2; exit }' "$scratch/points")
    [[ -n $first ]] || continue
    strace -o /dev/null -e trace="$name" -e inject="$name:error=ECONNRESET:when=$first+" \
      "$probe" 1000 $mode </dev/null >"$scratch/out" || fail "$mode: $name at every call: the probe died"
    descriptors=$(grep descriptors "$scratch/out")
    [[ $(field failed) == 1000 ]] || fail "$mode: $name at every call: $(head -1 "$scratch/out")"
    [[ $(field before) == "$(field after)" ]] || fail "$mode: $name at every call: leaked ($descriptors)"
    grep -qF "error (1000 times): $reset_text" "$scratch/out" ||
      fail "$mode: $name at every call: not the reset shown 1000 times: $(grep '^error' "$scratch/out")"
    echo "ftp ($mode mode): $name ECONNRESET at every call, 1000 deliveries: 1000 errors shown (\"$reset_text\"), $descriptors"
  done
done
((broken == 0)) || exit 1
echo "ftp: every injected socket failure was shown without a leaked descriptor"
