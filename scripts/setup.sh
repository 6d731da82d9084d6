#!/usr/bin/env bash
# Installs, as root on Debian 12, every package that Torvelle and its tests need
# and that the machine does not have yet.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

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
  libacl1 libcap2 libcrypt1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libncursesw6
  libpam0g libpcre2-8-0 libpcre2-posix3 libsodium23 libtinfo6 zlib1g
  xdg-utils
  desktop-file-utils appstream systemd man-db groff-base dpkg-dev lintian
  strace clang libclang-rt-14-dev
  python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-rtsp-server-1.0 gstreamer1.0-rtsp
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
)

install_missing_packages setup "${packages[@]}"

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
# ProFTPD and Pure-FTPd, for the delivery tests and scripts/bench-ftp.sh: their packages
# conflict with vsftpd's, so they are unpacked beside the system, not installed, into
# a folder that the tests read (tests/support/ServerProcess.h); the libraries they use
# are in the list above.
ftp_servers=${TORVELLE_FTP_SERVERS:-/var/cache/torvelle/ftp-servers}
unpacked=(proftpd-core proftpd-mod-crypto pure-ftpd)
if [[ ! -x $ftp_servers/usr/sbin/proftpd || ! -f $ftp_servers/usr/lib/proftpd/mod_tls.so
      || ! -x $ftp_servers/usr/sbin/pure-ftpd || ! -x $ftp_servers/usr/bin/pure-pw ]]; then
  echo "setup: unpacking ${unpacked[*]} into $ftp_servers"
  downloads=$(mktemp -d)
  trap 'rm -rf "$downloads"' EXIT
  if ! (cd "$downloads" && apt-get -qq -o APT::Sandbox::User=root download "${unpacked[@]}"); then
    apt-get update -qq
    (cd "$downloads" && apt-get -qq -o APT::Sandbox::User=root download "${unpacked[@]}")
  fi
  rm -rf "$ftp_servers.new"
  mkdir -p "$ftp_servers.new"
  for deb in "$downloads"/*.deb; do
    dpkg-deb -x "$deb" "$ftp_servers.new"
  done
  rm -rf "$ftp_servers"
  mv "$ftp_servers.new" "$ftp_servers"
fi
