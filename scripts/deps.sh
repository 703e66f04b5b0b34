#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when
# they are missing. Safe to run again: it installs nothing when all are there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev binutils
  gsoap libgsoap-dev libssl-dev openssl zlib1g-dev
  libglib2.0-dev libglib2.0-bin dbus-daemon dbus-bin
  libsoup-3.0-dev libjson-glib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-zeep python3-requests python3-gi python3-lxml curl
  chromium chromium-driver python3-selenium
  wrk
  systemd  # systemd-analyze rates the units; in a container it only installs files
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
  python3-jsonschema help2man
  file lintian devscripts diffoscope
)
# npm fetches the published CycloneDX schema for the bill-of-materials test;
# some nodejs builds carry npm themselves.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "deps: all ${#packages[@]} packages present"
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  SUDO=sudo
else
  SUDO=
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "deps: done"
