#!/usr/bin/env bash
# Makes sure that the account the SFTP tests and benchmarks log in with exists, and
# prints its name and the file that holds its password. As root on Debian 12; run by
# scripts/setup.sh and again by each sshd the tests start (it does nothing then).
#
#   sftp-account.sh   ->   torvelle-sftp /var/lib/torvelle-tests/sftp-password
#
# The account is a system account without a home folder or a shell: it is good for
# SFTP through the tests' own sshd (internal-sftp) and nothing else. It is not root, so
# that a read-only folder refuses it. Its password is random, made on this machine and
# kept in a file only root can read; nothing in the project holds it.
set -euo pipefail
user=torvelle-sftp
state=/var/lib/torvelle-tests
password_file=$state/sftp-password
if ((EUID != 0)); then
  echo "sftp-account.sh: must run as root" >&2
  exit 1
fi
mkdir -p "$state"
chmod 700 "$state"
# Tests start servers in parallel: one makes the account, the others wait for it.
exec 9>"$state/sftp-account.lock"
flock 9
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  rm -f "$password_file"
fi
if [[ ! -s $password_file ]]; then
  password=$(head -c 18 /dev/urandom | base64 | tr '/+' 'xy')
  (umask 077 && printf '%s' "$password" >"$password_file.new")
  printf '%s:%s\n' "$user" "$password" | chpasswd
  mv "$password_file.new" "$password_file"
fi
echo "$user $password_file"
