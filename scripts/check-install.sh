#!/usr/bin/env bash
# Checks Torvelle installed like a Debian program, from a build folder that is
# already built (default build/):
# - the tree that `cmake --install` makes (DESTDIR, prefix /usr): its file list,
#   and its desktop entry, AppStream metainfo, systemd unit and manual page
#   through Debian's own validators;
# - the Debian package that CPack makes from the same rules: its name, file
#   list, dependencies, maintainer scripts, and lintian without an error;
# - the program from the unpacked package: --help and --version, a headless run
#   on the test camera started as the menu starts it (a folder of its own,
#   created with the package's help page) and one started from a shell folder,
#   and the windows and the video compilation handed to the unpacked windows
#   program.
# Any missing tool or failed check fails the whole script.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath "${1:-build}")

fail() {
  echo "check-install: FAILED: $*" >&2
  exit 1
}
step() { echo "-- $*"; }

for tool in cmake cpack desktop-file-validate appstreamcli systemd-analyze man groff lintian \
  dpkg-deb dpkg-shlibdeps djpeg ffprobe; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup.sh installs it)"
done
[[ -x $build/src/app/torvelle ]] || fail "no program in $build (build it first)"

work=$(mktemp -d)
program_pid=
cleanup() {
  if [[ -n $program_pid ]]; then kill -KILL "$program_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# What one install puts where, below the prefix /usr; the package holds the same.
expected_files=(
  usr/bin/torvelle
  usr/lib/systemd/system/torvelle@.service
  usr/libexec/torvelle/torvelle-desktop
  usr/libexec/torvelle/torvelle-netcam.so
  usr/share/applications/torvelle.desktop
  usr/share/doc/torvelle/changelog.gz
  usr/share/doc/torvelle/copyright
  usr/share/icons/hicolor/scalable/apps/torvelle.svg
  usr/share/man/man1/torvelle.1.gz
  usr/share/metainfo/example.torvelle.Torvelle.metainfo.xml
  usr/share/torvelle/index.htm
)

step "install into a DESTDIR with the prefix /usr"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
diff -u <(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort) \
  <(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) ||
  fail "the installed files are not the expected ones"
cmp -s "$source/share/index.htm" "$root/usr/share/torvelle/index.htm" || fail "the installed help page is not share/index.htm"

step "desktop entry (desktop-file-validate)"
entry=$root/usr/share/applications/torvelle.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate has remarks: $report"
grep -qx 'Exec=torvelle --own-folder' "$entry" || fail "the menu entry does not start the program with --own-folder"
for key in 'Name\[fr\]' 'Comment\[fr\]' Comment Icon; do
  grep -q "^$key=" "$entry" || fail "the menu entry has no $key"
done
grep -qx 'Categories=AudioVideo;Video;.*' "$entry" || fail "the menu entry is not in the video categories"

step "AppStream metainfo (appstreamcli, no network)"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.torvelle.Torvelle.metainfo.xml" ||
  fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

step "systemd unit (systemd-analyze verify against the install tree)"
unit=$root/usr/lib/systemd/system/torvelle@.service
grep -qx 'ExecStart=/usr/bin/torvelle --headless --camera=${TORVELLE_CAMERA}' "$unit" ||
  fail "the unit does not start the installed program headless"
# A template is verified through one of its instances, in a root that holds
# the install tree and systemd's own units, which the instance's default
# dependencies name; the programs it starts are looked up in that root too.
verify_root=$work/verify-root
cp -a "$root" "$verify_root"
cp -an /usr/lib/systemd/system/. "$verify_root/usr/lib/systemd/system/"
cp "$unit" "$verify_root/usr/lib/systemd/system/torvelle@check.service"
report=$(systemd-analyze verify --man=no --root="$verify_root" torvelle@check.service 2>&1) ||
  fail "systemd-analyze verify: $report"
[[ -z $report ]] || fail "systemd-analyze verify has remarks: $report"
# The hardening as systemd itself rates it, 0 to 10 (lower is safer): it stays
# below 2.5, well inside "OK".
security=$(systemd-analyze security --offline=yes --root="$verify_root" --threshold=25 \
  torvelle@check.service 2>&1) || fail "systemd-analyze security: $(echo "$security" | tail -1)"
echo "$security" | tail -1

step "manual page (man --warnings, groff -ww)"
page=$root/usr/share/man/man1/torvelle.1.gz
report=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/man.txt") || fail "man: $report"
[[ -z $report ]] || fail "man --warnings: $report"
report=$(zcat "$page" | groff -k -ww -man -Tutf8 -z 2>&1) || fail "groff: $report"
[[ -z $report ]] || fail "groff -ww: $report"
for section in NAME SYNOPSIS DESCRIPTION 'WORKING FOLDER' OPTIONS 'HEADLESS MODE' 'SETTINGS FILE' SERVICE FILES \
  SIGNALS 'EXIT STATUS' EXAMPLES; do
  grep -qx "$section" "$work/man.txt" || fail "the manual page has no section $section"
done

step "the installed program's --help and --version"
torvelle=$root/usr/bin/torvelle
version=$("$torvelle" --version) || fail "--version"
[[ $version =~ ^torvelle\ [0-9][0-9.]*$ ]] || fail "--version printed '$version'"
version=${version#torvelle }
"$torvelle" --help >"$work/help.txt" || fail "--help"
# The documents that carry the version carry the program's.
grep -q "^Torvelle $version  " "$work/man.txt" || fail "the manual page is not that of version $version"
zcat "$root/usr/share/doc/torvelle/changelog.gz" | head -1 | grep -q "^torvelle ($version) " ||
  fail "the changelog's latest entry is not version $version"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/example.torvelle.Torvelle.metainfo.xml" ||
  fail "the AppStream metainfo has no release $version"
# Every option of the usage is in the manual page and on the command line's
# page of docs/, which the README links.
grep -qF '(docs/command-line.md)' README.md || fail "the README does not link docs/command-line.md"
for option in $(grep -o -- '--[a-z-]*' "$work/help.txt" | sort -u); do
  grep -qF -- "$option" "$work/man.txt" || fail "the manual page does not name $option"
  grep -qF -- "$option" docs/command-line.md || fail "docs/command-line.md does not name $option"
done

step "Debian package (CPack)"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack"
}
deb=$work/package/torvelle_${version}_amd64.deb
[[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/package")"
echo "$(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/contents.txt"
diff -u <(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort) \
  <(awk '$1 !~ /^d/ { sub(/^\.\//, "", $3); print $3 }' "$work/contents.txt" | LC_ALL=C sort) ||
  fail "the package's files are not those of the install rules"
awk '$2 != "root/root" { bad = 1; print } END { exit bad }' "$work/contents.txt" || fail "files not owned by root"
grep -q '^-rwxr-xr-x root/root ./usr/bin/torvelle$' "$work/contents.txt" || fail "the program is not 0755"
grep -q '^-rwxr-xr-x root/root ./usr/libexec/torvelle/torvelle-desktop$' "$work/contents.txt" ||
  fail "the desktop program is not 0755"
grep -q '^-rw[-x]r-[-x]r-[-x] root/root ./usr/libexec/torvelle/torvelle-netcam.so$' "$work/contents.txt" ||
  fail "the network camera module is missing or writable by others"
grep -q ' ./etc/' "$work/contents.txt" && fail "the package enables something under /etc"
for field in Package Version Architecture Section; do
  echo "$field: $(dpkg-deb -f "$deb" "$field")"
done
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not the program's"
[[ $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || fail "the package is not for amd64"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# From dpkg-shlibdeps (Qt, FFmpeg, libjpeg, libv4l, libsodium, OpenSSL), and the
# two that the program's libraries cannot tell: the stamp's font and adduser.
for package in libc6 libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libavcodec59 libavformat59 libswscale6 \
  libjpeg62-turbo libv4l-0 libsodium23 libssl3 fonts-liberation adduser; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package"
done
dpkg-deb -e "$deb" "$work/control"
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst does not create the system user"
grep -Eq 'systemctl.* enable|deb-systemd-helper enable' "$work/control/postinst" && fail "postinst enables the unit"

step "lintian (no error)"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

step "the unpacked package runs as the desktop menu starts it"
dpkg -x "$deb" "$work/unpacked"
torvelle=$work/unpacked/usr/bin/torvelle
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 0700 "$work/runtime"
# The help page must come from beside the program, not from this machine's
# XDG data folders.
run_env=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/runtime"
  XDG_DATA_DIRS="$work/no-data" LC_ALL=C.UTF-8)

# Starts the program in the background, waits (a minute at most) until its
# journal says it took a picture, stops it with SIGTERM and expects status 0
# and nothing on standard error.
run_until_picture() {
  local folder=$1
  shift
  (cd "$folder" && exec "${run_env[@]}" "$torvelle" "$@" >"$work/out.txt" 2>"$work/err.txt") &
  program_pid=$!
  local tries=0
  until grep -qx -- ' - Image acquise.' "$work/out.txt"; do
    kill -0 "$program_pid" 2>/dev/null || break
    ((++tries <= 600)) || break
    sleep 0.1
  done
  kill -TERM "$program_pid" 2>/dev/null || true
  local status=0
  wait "$program_pid" || status=$?
  program_pid=
  grep -qx -- ' - Image acquise.' "$work/out.txt" ||
    fail "no picture taken; standard output: $(cat "$work/out.txt"); standard error: $(cat "$work/err.txt")"
  [[ $status == 0 ]] || fail "exit status $status after SIGTERM; standard error: $(cat "$work/err.txt")"
  [[ ! -s $work/err.txt ]] || fail "standard error: $(cat "$work/err.txt")"
}

# The first start from the menu: the folder does not exist yet, and the
# settings are the dialogs' initial ones (a picture every 10 seconds).
mkdir -p "$work/menu-current"
run_until_picture "$work/menu-current" --own-folder --headless --camera=test
own=$home/Torvelle
cmp -s "$own/index.htm" "$work/unpacked/usr/share/torvelle/index.htm" ||
  fail "the own folder has not got the package's help page"
djpeg "$own/image.jpg" >/dev/null || fail "the own folder's image.jpg does not decode"
[[ -z $(ls -A "$work/menu-current") ]] || fail "the menu start wrote into its current folder"
echo "own folder $own: $(cd "$own" && ls | tr '\n' ' ')"

step "the unpacked package runs in the current folder from a shell"
shell=$work/shell
mkdir -p "$shell"
printf '[PHOTO]\r\np\xe9riode1=1\r\n' >"$shell/torvelle.ini"
run_until_picture "$shell" --headless --camera=test
djpeg "$shell/image.jpg" >/dev/null || fail "the shell folder's image.jpg does not decode"
[[ ! -e $shell/index.htm ]] || fail "a start from a shell copied the help page"
echo "shell folder: $(cd "$shell" && ls | tr '\n' ' ')"

step "the unpacked torvelle hands the windows and the video compilation to the unpacked desktop program"
desktop=$work/unpacked/usr/libexec/torvelle/torvelle-desktop
(cd "$shell" && exec "${run_env[@]}" QT_QPA_PLATFORM=offscreen "$torvelle" --camera=test \
  >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!
tries=0
until [[ $(readlink "/proc/$program_pid/exe" 2>/dev/null) == "$desktop" ]]; do
  kill -0 "$program_pid" 2>/dev/null || fail "the windows ended: $(cat "$work/err.txt")"
  ((++tries <= 100)) || fail "torvelle did not become $desktop: $(readlink "/proc/$program_pid/exe")"
  sleep 0.1
done
grep -q libQt6Widgets "/proc/$program_pid/maps" || fail "the desktop program holds no Qt Widgets"
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=
cp "$shell/image.jpg" "$shell/image_0001.jpg"
cp "$shell/image.jpg" "$shell/image_0002.jpg"
"${run_env[@]}" "$torvelle" --compile-video="$shell" >"$work/out.txt" 2>"$work/err.txt" ||
  fail "--compile-video: $(cat "$work/err.txt")"
ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$shell/video.avi" | grep -qx 2 || fail "the compiled video has not the two pictures"

echo "check-install: all checks passed"
