#!/usr/bin/env bash
# Runs OpenSSH's sshd (Debian package openssh-server) in the foreground for Torvelle's
# SFTP tests and benchmarks, on ADDRESS:PORT (127.0.0.1 unless given), with a
# configuration and host keys of its own in FOLDER:
#
#   sshd-run.sh FOLDER PORT [--address ADDRESS] [--host-key FILE]...
#
# Without --host-key, an Ed25519 host key is made in FOLDER (once). The one account
# that may log in is sftp-account.sh's, by its password or by a key listed in
# FOLDER/authorized_keys, and it gets SFTP only (internal-sftp, no shell, no
# forwarding). sshd writes its log to standard error.
#
# Why this set-up works on a fresh Debian 12 as root:
# - sshd must start as root to check a password (/etc/shadow) and to run each session
#   as the account; it must be started by its absolute path, as it starts itself again
#   for each connection.
# - /run/sshd, its privilege separation folder, is made by the package's service,
#   which does not run in a container: it is made here when missing.
# - UsePAM no: the password is checked against /etc/shadow by sshd itself, so no PAM
#   configuration of the machine comes into play.
# - StrictModes no: FOLDER lies under /tmp, which anyone may write.
set -euo pipefail
folder=$1
port=$2
shift 2
address=127.0.0.1
host_keys=()
while (($#)); do
  case $1 in
  --address) address=$2; shift 2 ;;
  --host-key) host_keys+=("$2"); shift 2 ;;
  *) echo "sshd-run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
here=$(dirname "$(readlink -f "$0")")
read -r user _ < <(bash "$here/sftp-account.sh")

mkdir -p "$folder" /run/sshd
chmod 755 /run/sshd
if ((${#host_keys[@]} == 0)); then
  [[ -f $folder/host_ed25519 ]] || ssh-keygen -q -t ed25519 -N '' -C torvelle-test -f "$folder/host_ed25519"
  host_keys=("$folder/host_ed25519")
fi
touch "$folder/authorized_keys"

conf=$folder/sshd_config
{
  echo "ListenAddress $address:$port"
  for key in "${host_keys[@]}"; do echo "HostKey $key"; done
  cat <<CONF
PidFile none
UsePAM no
UseDNS no
PermitRootLogin no
AllowUsers $user
PasswordAuthentication yes
PermitEmptyPasswords no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $folder/authorized_keys
StrictModes no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
MaxStartups 200
MaxAuthTries 6
LoginGraceTime 30
LogLevel VERBOSE
CONF
} >"$conf"
exec /usr/sbin/sshd -D -e -f "$conf"
