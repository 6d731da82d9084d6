#!/usr/bin/env bash
# Runs ProFTPD (Debian's proftpd-core and proftpd-mod-crypto, unpacked beside the
# system by scripts/setup.sh, since they conflict with vsftpd's package) in the
# foreground for Torvelle's tests and benchmarks, on ADDRESS:PORT, with a
# configuration of its own written into FOLDER:
#
#   proftpd-run.sh SERVERS FOLDER PORT [--address ADDRESS] [--tls CERTIFICATE KEY]
#                  [--tls-protocol TLSv1.2|TLSv1.3] [--max-store BYTES]
#
# SERVERS is the folder the packages were unpacked into. One user, "camera" with the
# password "s3cret", logs in to FOLDER/home (its root: DefaultRoot), where its uploads
# land, owned by the user "ftp". With --tls, mod_tls at its defaults (TLSRequired on:
# TLS for the login and every data connection; TLSOptions without
# NoSessionReuseRequired: every data connection must resume the control connection's
# TLS session), TLS 1.2 and 1.3, or the one protocol given. With --max-store, an upload
# longer than BYTES is broken off (MaxStoreFileSize), leaving the part received.
#
# Why this set-up works on a fresh Debian 12 as root:
# - ProFTPD starts as root to bind and to switch to the user of each login; its
#   modules are loaded from SERVERS (ModulePath), mod_tls from there too.
# - The user is a virtual one (AuthUserFile, a crypt(3) SHA-512 hash made with
#   openssl passwd) with the uid and gid of "ftp", which the vsftpd package creates;
#   no shell needed (RequireValidShell off).
# - Scoreboard, pid file and logs are in FOLDER; no wtmp, no DNS (UseReverseDNS off).
# - DeleteAbortedStores off (the default): a broken-off upload leaves its part.
set -euo pipefail
servers=$1
folder=$2
port=$3
shift 3
address=127.0.0.1 certificate= key= protocol="TLSv1.2 TLSv1.3" maxstore=
while (($#)); do
  case $1 in
  --address) address=$2; shift 2 ;;
  --tls) certificate=$2 key=$3; shift 3 ;;
  --tls-protocol) protocol=$2; shift 2 ;;
  --max-store) maxstore=$2; shift 2 ;;
  *) echo "proftpd-run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
proftpd=$servers/usr/sbin/proftpd
[[ -x $proftpd ]] || { echo "proftpd-run.sh: no $proftpd: run scripts/setup.sh" >&2; exit 3; }
mkdir -p "$folder/home"
chmod 755 "$folder"
chown ftp:ftp "$folder/home"
uid=$(id -u ftp)
gid=$(id -g ftp)
printf 'camera:%s:%s:%s::%s:/bin/false\n' "$(openssl passwd -6 s3cret)" "$uid" "$gid" "$folder/home" \
  >"$folder/passwd"
chmod 600 "$folder/passwd"

conf=$folder/proftpd.conf
cat >"$conf" <<CONF
ServerType standalone
ServerName "Torvelle test ProFTPD"
UseIPv6 on
DefaultAddress $address
SocketBindTight on
Port $port
User nobody
Group nogroup
ModulePath $servers/usr/lib/proftpd
PidFile $folder/proftpd.pid
ScoreboardFile $folder/proftpd.scoreboard
DelayTable none
WtmpLog off
UseReverseDNS off
SystemLog $folder/system.log
TransferLog none
AuthOrder mod_auth_file.c
AuthUserFile $folder/passwd
RequireValidShell off
DefaultRoot ~
Umask 022
AllowOverwrite on
MaxInstances 50
CONF
if [[ -n $maxstore ]]; then
  echo "MaxStoreFileSize $maxstore B" >>"$conf"
fi
if [[ -n $certificate ]]; then
  cat >>"$conf" <<CONF
LoadModule mod_tls.c
TLSEngine on
TLSRequired on
TLSProtocol $protocol
TLSLog $folder/tls.log
TLSECCertificateFile $certificate
TLSECCertificateKeyFile $key
CONF
fi
exec "$proftpd" --nodaemon --config "$conf"
