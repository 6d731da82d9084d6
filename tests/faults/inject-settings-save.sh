#!/usr/bin/env bash
# The settings save under real system-call failures (strace --inject): each
# write, fsync, fdatasync and rename that the save of either dialog makes on
# torvelle.ini or its temporary file fails in turn, with ENOSPC and with EIO.
# After each, torvelle.ini must be the old file or the new one, byte for byte
# (never a mix, never empty), no temporary file may be left, and the error must
# be shown. Prints one line per fault with its count of injection points.
#
#   inject-settings-save.sh PROBE FIXTURE
#
# PROBE: fault_probe_settings_save; FIXTURE: the torvelle.ini to start from.
set -euo pipefail
probe=$1
fixture=$2
command -v strace >/dev/null || { echo "FAIL: strace is missing (scripts/setup.sh installs it)"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
syscalls=write,fsync,fdatasync,rename,renameat,renameat2
broken=0
fail() { echo "FAIL: $*"; broken=1; }

fresh() { rm -rf "$scratch/run"; mkdir "$scratch/run"; cp "$fixture" "$scratch/run/torvelle.ini"; }

for dialog in ftp photo; do
  fresh
  strace -o "$scratch/trace" -y -e trace=$syscalls "$probe" "$scratch/run" $dialog </dev/null 2>"$scratch/err"
  if [[ -s $scratch/err ]]; then
    fail "$dialog: the save fails without a fault: $(cat "$scratch/err")"
    continue
  fi
  cp "$scratch/run/torvelle.ini" "$scratch/new.ini"
  cmp -s "$fixture" "$scratch/new.ini" && fail "$dialog: the save changed nothing"
  # Each call of the set on a file of the settings' folder (torvelle.ini, or the
  # temporary file it is written to, nameless until it is linked), as "name
  # number", numbered per system call as strace counts them.
  awk -v folder="$scratch/run/" '/^[a-z0-9_]+\(/ { name = substr($0, 1, index($0, "(") - 1); n[name]++;
         if (index($0, folder)) print name, n[name] }' "$scratch/trace" >"$scratch/points"
  for needed in write 'f(data)?sync' 'rename(at2?)?'; do
    grep -Eq "^$needed " "$scratch/points" || fail "$dialog: the save makes no $needed call in the settings' folder"
  done

  for error in ENOSPC EIO; do
    while read -r call; do
      name=${call%% *}
      outcomes=()
      for number in $(awk -v name="$name" '$1 == name { print $2 }' "$scratch/points"); do
        fresh
        strace -o /dev/null -e trace="$name" -e inject="$name:error=$error:when=$number" \
          "$probe" "$scratch/run" $dialog </dev/null 2>"$scratch/err" || fail "$dialog: $name #$number $error: the probe died"
        if cmp -s "$fixture" "$scratch/run/torvelle.ini"; then
          state=old
        elif cmp -s "$scratch/new.ini" "$scratch/run/torvelle.ini"; then
          state=new
        else
          state=mixed
          fail "$dialog: $name #$number $error: torvelle.ini is neither the old file nor the new one"
        fi
        if ! grep -q "Unable to write to $scratch/run/torvelle.ini" "$scratch/err"; then
          fail "$dialog: $name #$number $error: no error shown (standard error: $(cat "$scratch/err"))"
        fi
        leftovers=$(find "$scratch/run" -mindepth 1 ! -name torvelle.ini | wc -l)
        ((leftovers == 0)) || fail "$dialog: $name #$number $error: $leftovers temporary file(s) left"
        outcomes+=("$state")
      done
      count=${#outcomes[@]}
      summary=$(printf '%s\n' "${outcomes[@]}" | sort | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }')
      echo "settings save ($dialog dialog): $name $error at $count point(s): error shown each time, torvelle.ini whole ($summary), no temporary file left"
    done < <(awk '{ print $1 }' "$scratch/points" | sort -u)
  done
done
((broken == 0)) || exit 1
echo "settings save: every injected failure left the old or the new file"
