#!/usr/bin/env bash
# Brings names that docs/conventions.md's rules contradict to those rules, in
# the tracked sources, tests, benchmarks and documents:
# - data members and parameters without a trailing underscore (the folder
#   tree and the shell namespace, their test doubles, the scripted FTP server,
#   and a few constructor parameters); the fields of TFolderTree that store a
#   property take the component's F (FActive, FFolderOptions, FDisplayMode,
#   FDesktopDir);
# - the setters of TFolderTree's properties as Qt's setX (setActive, ...);
# - UpperCamelCase values in the enumerations CountLoop, YuvRange,
#   QualityScale, VideoCompilation::State and VideoCompilation::Outcome.
# Mechanical and idempotent: run it again after a merge to rename what the
# merged branch brought in; a second run changes nothing.
#   bash scripts/rename-conventions.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Applies the sed expressions after "--" to the tracked files that match the
# path specs before it (files that no longer exist are skipped).
in_files() {
  local specs=()
  while [[ $1 != -- ]]; do
    specs+=("$1")
    shift
  done
  shift
  local expressions=()
  for expression in "$@"; do
    expressions+=(-e "$expression")
  done
  git ls-files -z -- "${specs[@]}" | xargs -0 -r sed -i -E "${expressions[@]}"
}

# A lower-case identifier ending in one underscore, not part of a longer name.
trailing='\b([a-z][A-Za-z0-9]*)_\b'

# TFolderTree: the fields behind its properties, then its other members.
in_files src/controls/FolderTree.h src/controls/FolderTree.cpp -- \
  's/\bactive_\b/FActive/g' \
  's/\bfolderOptions_\b/FFolderOptions/g' \
  's/\bdisplayMode_\b/FDisplayMode/g' \
  's/\bdesktopDir_\b/FDesktopDir/g' \
  's/\bTFolderTree\(std::shared_ptr<ShellNamespace> shell,/TFolderTree(std::shared_ptr<ShellNamespace> shellNamespace,/' \
  's/\bshell_\(std::move\(shell\)\)/shell(std::move(shellNamespace))/'
# The setters of TFolderTree's properties, wherever they are called.
in_files src tests bench fuzz docs -- \
  's/\bSetActive\b/setActive/g' \
  's/\bSetFolderOptions\b/setFolderOptions/g' \
  's/\bSetDisplayMode\b/setDisplayMode/g' \
  's/\bSetIndent\b/setIndent/g' \
  's/\bSetHasChildren\b/setHasChildren/g' \
  's/\bSetErrorHandler\b/setErrorHandler/g'

# Constructor parameters that would take the name of a member that a later
# initializer or a lambda reads: named apart first, so that each such read
# stays the member's.
in_files src/folders/LinuxShellNamespace.cpp -- \
  's/^LinuxShellNamespace::LinuxShellNamespace\(LinuxShellPlaces places\)/LinuxShellNamespace::LinuxShellNamespace(LinuxShellPlaces found)/' \
  's/\bplaces_\(std::make_shared<const LinuxShellPlaces>\(std::move\(places\)\)\)/places_(std::make_shared<const LinuxShellPlaces>(std::move(found)))/'
in_files src/folders/ShellIconList.cpp -- \
  's/^ShellIconList::ShellIconList\(QStringList iconNames, QStringList overlayNames\)/ShellIconList::ShellIconList(QStringList iconNameList, QStringList overlayNameList)/' \
  's/\biconNames_\(std::move\(iconNames\)\)/iconNames_(std::move(iconNameList))/' \
  's/\boverlayNames_\(std::move\(overlayNames\)\)/overlayNames_(std::move(overlayNameList))/'
in_files src/imaging/Bitmap.cpp -- \
  's/^Bitmap::Bitmap\(int width_, int height_, PixelFormat format_\)/Bitmap::Bitmap(int width, int height, PixelFormat format)/' \
  's/^( *)(width|height|format)\(\2_\)$/\1\2(\2)/' \
  's/const auto outOfMemory = \[this\] \{/const auto outOfMemory = [width, height] {/'

# Members and parameters with a trailing underscore.
in_files src/folders src/controls/FolderTree.h src/controls/FolderTree.cpp \
  src/controls/FolderTreeTypes.h src/controls/ShellImageList.h src/controls/ShellImageList.cpp \
  tests/delivery/ScriptedFtpServer.h tests/delivery/ScriptedFtpServer.cpp \
  tests/support/FakeShellNamespace.h tests/support/FakeShellNamespace.cpp \
  tests/folders/FoldersTestSupport.h tests/folders/FoldersTestSupport.cpp \
  tests/folders/LinuxShellNamespaceTest.cpp \
  src/imaging/Bitmap.cpp src/imaging/BitmapFile.cpp src/video/VideoCompilation.cpp -- \
  "s/$trailing/\\1/g"
# FrameEncoder::Open's parameters are named as the members they set.
in_files src/video/FrameEncoder.cpp -- \
  's/^( *)(width|height|framesPerSecond) = \2_;/\1this->\2 = \2;/' \
  's/\b(width|height|framesPerSecond)_\b/\1/g'

# Enumeration values.
in_files src tests bench fuzz docs -- \
  's/\bCountLoop::cl(Portable|Sse2|Avx2|Avx512|Neon)\b/CountLoop::\1/g' \
  's/\bYuvRange::limited\b/YuvRange::Limited/g' \
  's/\bYuvRange::full\b/YuvRange::Full/g' \
  's/\bQualityScale::none\b/QualityScale::None/g' \
  's/\bQualityScale::quantizer\b/QualityScale::Quantizer/g' \
  's/\bQualityScale::rateFactor\b/QualityScale::RateFactor/g' \
  's/\bState::idle\b/State::Idle/g' \
  's/\bState::compiling\b/State::Compiling/g' \
  's/\bState::stopping\b/State::Stopping/g' \
  's/\bOutcome::stopAsked\b/Outcome::StopAsked/g' \
  's/\bOutcome::ignored\b/Outcome::Ignored/g' \
  's/\bOutcome::refused\b/Outcome::Refused/g' \
  's/\bOutcome::overwriteDeclined\b/Outcome::OverwriteDeclined/g' \
  's/\bOutcome::finished\b/Outcome::Finished/g'
in_files src/imaging/ChangedPixels.h -- \
  's/^enum class CountLoop \{ clPortable, clSse2, clAvx2, clAvx512, clNeon \};/enum class CountLoop { Portable, Sse2, Avx2, Avx512, Neon };/' \
  's|^// clNeon is |// Neon is |'
in_files src/video/BgrToYuv420.h -- \
  's/^enum class YuvRange \{ limited, full \};/enum class YuvRange { Limited, Full };/'
in_files src/video/CompressorRecipe.h -- \
  's/^    none,$/    None,/' \
  's/^    quantizer, /    Quantizer, /' \
  's/^    rateFactor, /    RateFactor, /'
in_files src/video/VideoCompilation.h -- \
  's/enum class State \{ idle, compiling, stopping \};/enum class State { Idle, Compiling, Stopping };/' \
  's/^        (stopAsked|ignored|refused|overwriteDeclined|finished), /        \u\1, /'
