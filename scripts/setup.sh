#!/usr/bin/env bash
# Installs, as root on Debian 12, every package that Torvelle and its tests need
# and that the machine does not have yet.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libgl-dev qt6-svg-dev
  libjpeg62-turbo-dev libmpfr-dev libv4l-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libsodium-dev
  fonts-liberation fontconfig locales
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyftpdlib python3-openssl libjpeg-turbo-progs ffmpeg curl
  libssl-dev openssl vsftpd
  libssh2-1-dev openssh-server openssh-client
  xdg-utils
  desktop-file-utils appstream systemd man-db groff-base dpkg-dev lintian
  strace clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The account the SFTP tests log in with through their own sshd.
bash "$(dirname "$0")/../tests/testdata/delivery/sftp-account.sh" >/dev/null
# The date and time that the journal and the stamp print are checked in French
# (fr_FR.UTF-8), which a fresh Debian does not generate.
if ! locale -a 2>/dev/null | grep -ix 'fr_FR\.utf-\?8' >/dev/null; then
  echo "setup: generating the locale fr_FR.UTF-8"
  sed -i 's/^# *\(fr_FR\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  grep -qx 'fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen --keep-existing
fi
