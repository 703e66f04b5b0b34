#!/usr/bin/env bash
# scripts/sysroot.sh ARCH DIR: unpacks Debian's ARCH (arm64, armhf) libraries
# and headers that the project builds against into DIR, a sysroot for the
# cross toolchain and for qemu-user.
#
# The packages and their dependency closure are downloaded with a private apt
# configuration (lists and archives under build/apt-ARCH) and unpacked with
# dpkg-deb: no foreign architecture is added to the machine's dpkg and
# nothing is installed, so the machine's own libc, OpenSSL and GLib stay as
# they are. Dependencies the machine already satisfies for every
# architecture (Multi-Arch: foreign tools such as pkg-config or python3) are
# not fetched. Again with the same package list, it does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

arch=${1:?usage: scripts/sysroot.sh arm64|armhf DIR}
sysroot=${2:?usage: scripts/sysroot.sh arm64|armhf DIR}
sysroot=$(realpath -m "$sysroot")
case $arch in
  arm64|armhf) ;;
  *) echo "sysroot: unknown architecture '$arch' (arm64 or armhf)" >&2; exit 2 ;;
esac

# What the module, stand-ins, ilmctl and tests link or include on the target.
packages=(libc6-dev libstdc++-12-dev libglib2.0-dev libgsoap-dev libssl-dev zlib1g-dev
          libgtest-dev libgmock-dev libjson-glib-dev)
stamp="$sysroot/.ilm-sysroot"
wanted="$arch ${packages[*]}"
if [[ -f $stamp && $(cat "$stamp") == "$wanted" ]]; then
  echo "sysroot: $sysroot is up to date"
  exit 0
fi

native=$(dpkg --print-architecture)
apt_dir=$root/build/apt-$arch
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/cache"
cat >"$apt_dir/apt.conf" <<CONF
APT::Architecture "$native";
APT::Architectures { "$native"; "$arch"; };
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
Dir::Cache::archives "$apt_dir/archives";
Debug::NoLocking "true";
CONF
export APT_CONFIG=$apt_dir/apt.conf
echo "sysroot: downloading ${packages[*]} for $arch (lists and archives in $apt_dir)"
apt-get update -qq
rm -f "$apt_dir"/archives/*.deb
apt-get install --download-only --no-install-recommends -y -qq "${packages[@]/%/:$arch}" >/dev/null

rm -rf "$sysroot"
mkdir -p "$sysroot"
count=0
for deb in "$apt_dir"/archives/*_"$arch".deb "$apt_dir"/archives/*_all.deb; do
  [[ -e $deb ]] || continue
  dpkg-deb -x "$deb" "$sysroot"
  count=$((count + 1))
done
if ((count == 0)); then
  echo "sysroot: no $arch packages were downloaded; see $apt_dir" >&2
  exit 1
fi

# Absolute symlinks (libz.so -> /lib/...) would point into the build
# machine's own root: make them relative inside the sysroot.
while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  [[ $target == /* ]] || continue
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
done < <(find "$sysroot" -type l -print0)

echo "$wanted" >"$stamp"
echo "sysroot: $count packages unpacked into $sysroot"
