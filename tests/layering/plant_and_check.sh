#!/usr/bin/env bash
# The layering check must catch what it is there for: a copy of the tree with a
# window header planted in the image routines, Qt Widgets planted in the run
# core and the stamp, a window and the video recorder planted in headless mode,
# and a folder without a row must fail, each named.
set -euo pipefail
source_root=$1
qt_headers=$2
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$source_root/src" "$source_root/docs" "$copy/"
echo '#include "windows/MainWindow.h"' >>"$copy/src/imaging/Bitmap.cpp"
echo '#include <QPushButton>' >>"$copy/src/run/Stamp.cpp"
echo '#include <QWidget>' >>"$copy/src/run/RunCore.cpp"
echo '#include "windows/MainWindow.h"' >>"$copy/src/app/Headless.cpp"
echo '#include "video/AviRecorder.h"' >>"$copy/src/app/Headless.cpp"
mkdir "$copy/src/newcomer" && echo '#include <QString>' >"$copy/src/newcomer/Thing.cpp"
if output=$(/usr/bin/python3 "$(dirname "$0")/check_layering.py" "$copy" "$qt_headers"); then
  echo "the check passed a tree with planted includes:"; echo "$output"; exit 1
fi
echo "$output"
grep -q 'src/imaging/Bitmap.cpp:.*includes windows/MainWindow.h, but imaging/ may not use windows' <<<"$output"
grep -q 'src/run/Stamp.cpp:.*includes QPushButton, but run/ may not use Qt Widgets' <<<"$output"
grep -q 'src/run/RunCore.cpp:.*includes QWidget, but run/ may not use Qt Widgets' <<<"$output"
grep -q 'src/app/Headless.cpp:.*includes windows/MainWindow.h, but app/ may not use windows' <<<"$output"
grep -q 'src/app/Headless.cpp:.*includes video/AviRecorder.h, but app/ may not use video' <<<"$output"
grep -q 'src/newcomer/: a library without a row' <<<"$output"
[[ $(grep -c 'may not use\|without a row' <<<"$output") == 6 ]]
