#!/usr/bin/env bash
# check_module_package.sh BUILD CPACK VERSION ARCH FILE...
# Installs the module component of BUILD into an empty DESTDIR (prefix
# /usr), and makes its Debian package and unpacks it into another empty
# root: both must hold exactly FILE... (paths from the root), and the
# package must be impl-wsd-ilm VERSION for ARCH.
set -euo pipefail
build=$1 cpack=$2 version=$3 arch=$4
shift 4
expected=$(printf '%s\n' "$@" | sort)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail () { echo "FAIL: $*" >&2; exit 1; }
files_under () { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
same_files () {
  local what=$1 got=$2
  if [[ $got != "$expected" ]]; then
    echo "$what holds:" >&2; printf '  %s\n' $got >&2
    echo "expected:" >&2; printf '  %s\n' $expected >&2
    fail "$what does not hold exactly the module's files"
  fi
}

DESTDIR="$scratch/install" cmake --install "$build" --component module --prefix /usr >/dev/null
same_files "cmake --install --component module" "$(files_under "$scratch/install")"

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" -D CPACK_COMPONENTS_ALL=module \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/packages/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} packages, not one"
deb=${debs[0]}
[[ $(dpkg-deb -f "$deb" Package) == impl-wsd-ilm ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version: $(dpkg-deb -f "$deb" Version), not $version"
[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "package architecture: $(dpkg-deb -f "$deb" Architecture), not $arch"
dpkg-deb -f "$deb" Depends | grep -q 'libglib2.0-0' || fail "package depends on no GLib: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$scratch/root"
same_files "$(basename "$deb")" "$(files_under "$scratch/root")"
echo "$(basename "$deb"): $(printf '%s ' "$@")"
