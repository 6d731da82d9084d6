# Sourced by the scripts that set the machine up (scripts/setup.sh,
# scripts/test-arm.sh, scripts/screenshots.sh): installs, as root on Debian 12,
# those of the packages named that are not installed yet.
#
#   install_missing_packages [--quiet] LABEL PACKAGE...
#
# LABEL starts the line that names what is installed ("setup: installing ...");
# --quiet keeps apt-get's own output out of sight. Nothing is asked of apt when
# every package is there.
install_missing_packages() {
  local quiet=
  if [[ ${1:-} == --quiet ]]; then
    quiet=1
    shift
  fi
  local label=$1
  shift
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "$label: installing ${missing[*]}"
  apt-get update -qq
  if [[ -n $quiet ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
