#!/usr/bin/env bash
# Sets up the machine, builds, and starts Torvelle in a working folder of its own
# (TORVELLE_HOME, default ~/torvelle) that holds the help page; the settings file
# and the pictures land there too. Uses the first webcam of the machine when it
# has one, the built-in test camera otherwise, and says which. Without a
# graphical session it runs headless: a capture run with the settings of
# torvelle.ini, the journal on standard output, stopped with Ctrl+C. Further
# arguments go to the program (e.g. --camera=/dev/video2).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/setup.sh"
bash "$src/scripts/build.sh" "$src/build-run" release

home=${TORVELLE_HOME:-$HOME/torvelle}
mkdir -p "$home"
cp "$src/share/index.htm" "$home/index.htm"
cd "$home"

# The video capture devices (not the metadata nodes a webcam also has), asked
# of the devices themselves with VIDIOC_QUERYCAP.
first_webcam() {
  /usr/bin/python3 - <<'PY'
import fcntl, glob, os, re, struct
VIDIOC_QUERYCAP = 0x80685600
CAP_VIDEO_CAPTURE, CAP_DEVICE_CAPS = 0x1, 0x80000000
def number(path):
    return int(re.sub(r"\D", "", os.path.basename(path)) or 0)
for path in sorted(glob.glob("/dev/video[0-9]*"), key=number):
    try:
        fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    except OSError:
        continue
    try:
        answer = fcntl.ioctl(fd, VIDIOC_QUERYCAP, bytes(104))
    except OSError:
        continue
    finally:
        os.close(fd)
    caps, device_caps = struct.unpack_from("<II", answer, 84)
    if (device_caps if caps & CAP_DEVICE_CAPS else caps) & CAP_VIDEO_CAPTURE:
        print(path)
        break
PY
}

args=()
if [[ " $* " == *" --camera="* ]]; then
  echo "run: camera chosen on the command line"
elif webcam=$(first_webcam) && [[ -n "$webcam" ]]; then
  echo "run: using the first webcam of this machine, $webcam"
else
  echo "run: no webcam on this machine, using the built-in test camera (--camera=test)"
  args+=(--camera=test)
fi
if [[ " $* " != *" --headless "* && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no graphical session, running headless (journal below, Ctrl+C stops the run)"
  args+=(--headless)
fi
echo "run: working folder $home"
exec "$src/build-run/src/app/torvelle" "${args[@]}" "$@"
