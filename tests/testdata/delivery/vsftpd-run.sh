#!/usr/bin/env bash
# Runs vsftpd (Debian package vsftpd) in the foreground for Torvelle's tests and
# benchmarks, on ADDRESS:PORT (127.0.0.1 unless given), with a configuration of its
# own written into FOLDER:
#
#   vsftpd-run.sh FOLDER PORT [--tls CERTIFICATE KEY] [--address ADDRESS] [--password PASSWORD]
#
# Anonymous uploads ("USER anonymous", any password) go into FOLDER/home/pub, in active
# and passive mode. With --tls, explicit TLS is required for the login and for every
# data connection, and data connections must resume the control connection's TLS
# session (require_ssl_reuse). With --password, an anonymous login is accepted with
# that password only (secure_email_list_enable), so that a test can tell that the
# client sent the password it was meant to.
#
# Why this set-up works on a fresh Debian 12 as root:
# - vsftpd must start as root: it chroots each session into its folder and drops to
#   the user "ftp", which the vsftpd package creates (home /srv/ftp, which vsftpd enters
#   before the chroot). Uploads are owned by "ftp".
# - The chroot (FOLDER/home) must belong to root and not be writable by "ftp", or
#   vsftpd refuses the login ("refusing to run with writable root inside chroot()");
#   the writable folder is pub inside it.
# - secure_chroot_dir must be an empty folder that "ftp" cannot write: FOLDER/empty.
# - seccomp_sandbox and isolate (network and PID namespaces) are off: they fail inside
#   containers and change nothing the tests look at.
# - anon_other_write_enable lets an upload replace an existing file.
set -euo pipefail
folder=$1
port=$2
shift 2
address=127.0.0.1 certificate= key= password=
while (($#)); do
  case $1 in
  --tls) certificate=$2 key=$3; shift 3 ;;
  --address) address=$2; shift 2 ;;
  --password) password=$2; shift 2 ;;
  *) echo "vsftpd-run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$folder/empty" "$folder/home/pub"
chmod 755 "$folder" "$folder/empty" "$folder/home"
chown root:root "$folder/empty" "$folder/home"
chown ftp "$folder/home/pub"

conf=$folder/vsftpd.conf
cat >"$conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=$address
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=NO
ftp_username=ftp
anon_root=$folder/home
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_mkdir_write_enable=NO
anon_umask=022
secure_chroot_dir=$folder/empty
connect_from_port_20=NO
port_enable=YES
pasv_enable=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
max_per_ip=0
max_clients=0
CONF
if [[ -n $password ]]; then
  printf '%s\n' "$password" >"$folder/passwords"
  cat >>"$conf" <<CONF
secure_email_list_enable=YES
email_password_file=$folder/passwords
CONF
fi
if [[ -n $certificate ]]; then
  cat >>"$conf" <<CONF
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$certificate
rsa_private_key_file=$key
CONF
fi
exec /usr/sbin/vsftpd "$conf"
