#!/usr/bin/env bash
# The FTP client under failing socket calls (strace --inject ECONNRESET), with
# a real pyftpdlib server, in active and in passive mode:
# - each connect, sendto, sendfile (the picture, in the clear) and recvfrom of
#   one delivery fails in turn, in the first of three deliveries. Each point says what it is (the command sent,
#   the reply read, the connection made) and what it must give: a drain of
#   unread bytes before a close (a recv that does not wait) no longer matters,
#   and the picture is stored; any other call's failure is shown and that
#   delivery stores nothing. In both cases no descriptor is leaked, and the
#   next deliveries store their pictures (the probe reads the server's file
#   back, byte for byte, after each delivery);
# - each of the four fails at every call over 1 000 deliveries: 1 000 errors
#   shown, and as many open descriptors after as before.
# Prints one line per injection point and one per fault.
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
  # system call as strace counts them. How many there are depends on timing
  # (a reply not there yet is read again after a wait), so what a number is
  # comes from the run that injects it.
  awk '/^[a-z]+\(/ { name = substr($0, 1, index($0, "(") - 1); n[name]++;
         if ($0 ~ /^[a-z]+\([0-9]+<TCP:/) print name, n[name] }' "$scratch/trace" >"$scratch/points"

  for name in connect sendto sendfile recvfrom; do
    points=$(awk -v name="$name" '$1 == name { print $2 }' "$scratch/points")
    [[ -n $points ]] || { fail "$mode: the delivery makes no $name call"; continue; }
    shown=0 ridden=0 missed=0
    for number in $points; do
      strace -o "$scratch/injected" -yy -e trace="$name" -e inject="$name:error=ECONNRESET:when=$number" \
        "$probe" 3 $mode </dev/null >"$scratch/out" || fail "$mode: $name #$number: the probe died"
      result="$(head -1 "$scratch/out")"
      errors=$(grep '^error (' "$scratch/out" | sed 's/^error ([0-9]* times*): //' || true)
      [[ $(field before) == "$(field after)" ]] ||
        fail "$mode: $name #$number: descriptors leaked: $(grep descriptors "$scratch/out")"
      # What the failed call was: the connection it made, the command or the
      # picture bytes it sent, a reply awaited, or a drain of unread bytes
      # before a close (a recv that does not wait).
      # (The server's port is the one the run's first connection goes to.)
      what=$(awk 'function port(line) { sub(/.*htons\(/, "", line); sub(/\).*/, "", line); return line }
             /^connect\(/ && control == "" { control = port($0) }
             /\(INJECTED\)/ {
               if ($0 ~ /^connect/) print (port($0) == control ? "the control connection" : "the data connection")
               else if ($0 ~ /MSG_DONTWAIT/) print "a drain before a close"
               else if ($0 ~ /^recvfrom/) print "a reply awaited"
               else if (match($0, /, "[A-Z]+[ \\]/)) print "the command " substr($0, RSTART + 3, RLENGTH - 4)
               else print "picture bytes"
               exit }' "$scratch/injected")
      point="$mode: $name #$number"
      if [[ -z $what ]]; then
        # This run made fewer such calls (fewer replies read again).
        missed=$((missed + 1))
        [[ $(field stored) == 3 ]] || fail "$point: not reached, yet $result, errors: $errors"
        echo "ftp ($point): not reached this time; expected 3 stored, got $result"
      elif [[ $what == "a drain before a close" ]]; then
        ridden=$((ridden + 1))
        [[ $(field stored) == 3 && $(field failed) == 0 && $(field unconfirmed) == 0 ]] ||
          fail "$point ($what): expected 3 stored, got $result, errors: $errors"
        echo "ftp ($point, $what): ECONNRESET no longer matters, expected 3 stored; got $result"
      else
        shown=$((shown + 1))
        [[ $(field failed) == 1 && $(field stored) == 2 && $(field unconfirmed) == 0 && -n $errors ]] ||
          fail "$point ($what): expected the failure shown and 2 stored, got $result, errors: $errors"
        echo "ftp ($point, $what): ECONNRESET expected shown, nothing stored, the next 2 stored; got $result"
      fi
    done
    echo "ftp ($mode mode): $name ECONNRESET at $((shown + ridden)) point(s) of one delivery: $shown failed with the error shown, $ridden drain(s) did not matter ($missed not reached); no descriptor leaked; the next deliveries stored their pictures"
  done

  for name in connect sendto sendfile recvfrom; do
    first=$(awk -v name="$name" '$1 == name { print $2; exit }' "$scratch/points")
    [[ -n $first ]] || continue
    strace -o /dev/null -e trace="$name" -e inject="$name:error=ECONNRESET:when=$first+" \
      "$probe" 1000 $mode </dev/null >"$scratch/out" || fail "$mode: $name at every call: the probe died"
    descriptors=$(grep descriptors "$scratch/out")
    [[ $(field failed) == 1000 && $(field unconfirmed) == 0 ]] ||
      fail "$mode: $name at every call: $(head -1 "$scratch/out")"
    [[ $(field before) == "$(field after)" ]] || fail "$mode: $name at every call: leaked ($descriptors)"
    grep -qF "error (1000 times): $reset_text" "$scratch/out" ||
      fail "$mode: $name at every call: not the reset shown 1000 times: $(grep '^error' "$scratch/out")"
    echo "ftp ($mode mode): $name ECONNRESET at every call, 1000 deliveries: 1000 errors shown (\"$reset_text\"), $descriptors"
  done
done
((broken == 0)) || exit 1
echo "ftp: every injected socket failure was shown without a leaked descriptor"
