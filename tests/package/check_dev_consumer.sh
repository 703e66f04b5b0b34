#!/usr/bin/env bash
# check_dev_consumer.sh BUILD VERSION [PC_VERSION]
# Installs BUILD's dev and devkit components into a scratch prefix and builds
# dev_consumer/ against that tree alone, with find_package(impl_wsd_ilm)
# and with pkg-config; both programs must run. find_package must refuse
# the next major version. VERSION is the CMake package's (X.Y.Z), PC_VERSION
# the .pc file's, the project's whole version (1.1.0~dev+g…), by default VERSION.
set -euo pipefail
build=$1 version=$2 pc_version=${3:-$2}
here=$(cd "$(dirname "$0")" && pwd)
expected="light-control-error-quark timeout_ms=0 flags=0 enabled=0"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-dev-consumer.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail () { echo "FAIL: $*" >&2; exit 1; }
prefix=$scratch/prefix
for component in dev devkit; do
  cmake --install "$build" --component "$component" --prefix "$prefix" >/dev/null
done
# The consumer sees the installed tree only: a copy outside the source tree.
cp -r "$here/dev_consumer" "$scratch/source"

check_output () {
  local how=$1 got
  got=$("${@:2}") || fail "$how: the consumer did not run"
  [[ $got == "$expected" ]] || fail "$how: the consumer printed '$got', not '$expected'"
  echo "$how: $got"
}

# find_package: the exported targets carry the include directory, the
# libraries and their run path.
cmake -S "$scratch/source" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DWANTED_VERSION="$version" \
  >"$scratch/cmake.log" 2>&1 && cmake --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log" >&2; fail "the consumer did not build with find_package(impl_wsd_ilm $version)"; }
check_output "find_package(impl_wsd_ilm $version)" "$scratch/cmake/consumer"

next_major=$((${version%%.*} + 1))
if cmake -S "$scratch/source" -B "$scratch/cmake-next" -DCMAKE_PREFIX_PATH="$prefix" \
     -DWANTED_VERSION="$next_major" >"$scratch/cmake-next.log" 2>&1; then
  fail "find_package(impl_wsd_ilm $next_major) took version $version"
fi
grep -q "impl_wsd_ilmConfig.cmake, version: $version" "$scratch/cmake-next.log" ||
  { cat "$scratch/cmake-next.log" >&2; fail "find_package(impl_wsd_ilm $next_major) failed, but not for its version"; }

# pkg-config, from the installed .pc file wherever the prefix is.
pc_dir=$(dirname "$(find "$prefix" -name impl_wsd_ilm.pc)")
[[ -n $pc_dir ]] || fail "no impl_wsd_ilm.pc installed"
export PKG_CONFIG_PATH=$pc_dir
[[ $(pkg-config --modversion impl_wsd_ilm) == "$pc_version" ]] ||
  fail "pkg-config: version $(pkg-config --modversion impl_wsd_ilm), not $pc_version"
libdir=$(pkg-config --variable=libdir impl_wsd_ilm)
# shellcheck disable=SC2046  # pkg-config's flags are words
c++ -std=c++17 -o "$scratch/consumer-pc" "$scratch/source/consumer.cpp" \
  $(pkg-config --cflags --libs impl_wsd_ilm) -Wl,-rpath,"$libdir" 2>"$scratch/pc.log" ||
  { cat "$scratch/pc.log" >&2; fail "the consumer did not build with pkg-config --cflags --libs impl_wsd_ilm"; }
check_output "pkg-config impl_wsd_ilm" "$scratch/consumer-pc"
