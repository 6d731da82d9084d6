#!/usr/bin/env bash
# Makes the pictures of the README again from the program itself, under a
# virtual X server (Xvfb) with no window manager: the main window with the live
# view of the built-in test camera (docs/images/main-window.png) and the photo
# dialog opened from its menu, "Paramètres" then "Photographies"
# (docs/images/photo-dialog.png). Run it whenever those windows change, and
# commit the pictures.
#   bash scripts/screenshots.sh [build folder]   (default build-run)
# As root on Debian 12: installs what it needs first (Xvfb, xdotool, xwininfo,
# ffmpeg, which grabs the screen). The build folder is configured with the preset
# "release" when it is not configured yet; only the programs are built in it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source=$PWD
build=${1:-build-run}
images=$source/docs/images

install_missing_packages --quiet screenshots xvfb xdotool x11-utils ffmpeg fonts-liberation fontconfig
[[ -f $build/build.ninja ]] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target torvelle torvelle-desktop >/dev/null
program=$(realpath "$build/src/app/torvelle")

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [[ -z $program_pid ]] || kill -KILL "$program_pid" 2>/dev/null || true
  [[ -z $xvfb_pid ]] || kill -TERM "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "screenshots: FAILED: $*" >&2
  [[ ! -s $work/err.txt ]] || sed 's/^/  program: /' "$work/err.txt" >&2
  exit 1
}

# A display of its own: Xvfb picks a free number and writes it on the pipe.
exec {display_pipe}<> <(:)
Xvfb -displayfd "$display_pipe" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$display_pipe" number || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
exec {display_pipe}<&-
export DISPLAY=:$number

# The program in a folder of its own, with a fresh home: the settings are the
# dialogs' initial ones, the camera the built-in test camera.
mkdir -p "$work/home" "$work/folder" "$work/runtime"
chmod 0700 "$work/runtime"
(cd "$work/folder" && exec env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
  "$program" --camera=test >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!

# The first window whose title is exactly $1, waited for (30 s at most).
window_named() {
  local tries=0 id
  until id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [[ -n $id ]]; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before the window \"$1\" showed"
    ((++tries <= 300)) || fail "no window \"$1\" after 30 s"
    sleep 0.1
  done
  echo "$id"
}

# Writes window $1's picture into $2: its area on the screen, as ffmpeg grabs it.
grab_window() {
  local info x y width height
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  width=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
  height=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
  ffmpeg -v error -y -f x11grab -draw_mouse 0 -video_size "${width}x${height}" -i "$DISPLAY+$x,$y" \
    -frames:v 1 "$2" || fail "ffmpeg could not grab the window $1"
  echo "screenshots: $2 (${width}x${height})"
}

main=$(window_named TORVELLE)
# The live view draws a few frames of the moving disc first.
sleep 3
mkdir -p "$images"
grab_window "$main" "$images/main-window.png"

# The photo dialog from the menu, as a user opens it: a click on "Paramètres",
# then the menu's second entry.
xdotool mousemove --window "$main" 30 10 click 1
sleep 0.5
xdotool key Down Down Return
photo=$(window_named Photographies)
sleep 1
grab_window "$photo" "$images/photo-dialog.png"

kill -TERM "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=
