#!/usr/bin/env bash
# Runs Pure-FTPd (Debian's pure-ftpd, unpacked beside the system by scripts/setup.sh,
# since it conflicts with vsftpd's package) in the foreground for Torvelle's tests and
# benchmarks, on ADDRESS:PORT, with its users' file in FOLDER:
#
#   pureftpd-run.sh SERVERS FOLDER PORT [--address ADDRESS] [--tls CERTIFICATE KEY]
#
# SERVERS is the folder the package was unpacked into. One virtual user, "camera" with
# the password "s3cret" (PureDB, made by pure-pw), logs in to FOLDER/home, chrooted there,
# where its uploads land, owned by the user "ftp". No anonymous login. With --tls,
# TLS is required for the login and for every data connection (--tls=3).
#
# Why this set-up works on a fresh Debian 12 as root: Pure-FTPd starts as root and
# switches to the user's uid and gid, those of "ftp", which the vsftpd package
# creates; it runs in the foreground unless told to go to the background; no DNS (-H).
set -euo pipefail
servers=$1
folder=$2
port=$3
shift 3
address=127.0.0.1 certificate= key=
while (($#)); do
  case $1 in
  --address) address=$2; shift 2 ;;
  --tls) certificate=$2 key=$3; shift 3 ;;
  *) echo "pureftpd-run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
pureftpd=$servers/usr/sbin/pure-ftpd
[[ -x $pureftpd ]] || { echo "pureftpd-run.sh: no $pureftpd: run scripts/setup.sh" >&2; exit 3; }
mkdir -p "$folder/home"
chmod 755 "$folder"
chown ftp:ftp "$folder/home"
# pure-pw's own hash (Argon2) takes a second per login by design: a crypt(3) SHA-512
# hash in the same line format instead, turned into the PureDB file by pure-pw.
printf 'camera:%s:%s:%s::%s/./::::::::::::\n' "$(openssl passwd -6 s3cret)" "$(id -u ftp)" "$(id -g ftp)" \
  "$folder/home" >"$folder/passwd"
"$servers/usr/bin/pure-pw" mkdb "$folder/users.pdb" -f "$folder/passwd"

options=(--bind "$address,$port" --login "puredb:$folder/users.pdb" --noanonymous --dontresolve
  --maxclientsnumber 50 --maxclientsperip 50)
if [[ -n $certificate ]]; then
  options+=(--tls 3 --certfile "$certificate,$key")
fi
exec "$pureftpd" "${options[@]}"
