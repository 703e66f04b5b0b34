#!/usr/bin/env bash
# check_installed_devkit.sh BUILD CPACK VERSION LIBDIR MODULE
# (LIBDIR and MODULE: paths in the packages, e.g. usr/lib/TRIPLET)
# Makes BUILD's three Debian packages, unpacks them into an empty root
# (dpkg-deb -x) and runs the installed devkit there: the installed
# camera-up (its bus and the installed stand-ins), the installed wsd-host
# with the installed module, the installed ilmctl against it. The host must
# serve the installed WSDL, the daemon read the installed light
# configuration and the installed ilm-console serve the installed page (each
# marked in the root) although BUILD and the source tree still hold theirs,
# and the host must log the module's version.
set -euo pipefail
build=$1 cpack=$2 version=$3 libdir=$4 module=$5

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-installed.XXXXXX")
root=$scratch/root
run=$scratch/run
host_pid=
console_pid=
cleanup () {
  [[ -n $console_pid ]] && kill "$console_pid" 2>/dev/null && wait "$console_pid" 2>/dev/null
  [[ -n $host_pid ]] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [[ -f $run/pids ]] && python3 "$root/usr/libexec/impl_wsd_ilm/camera-up" --stop --runtime-dir "$run" >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
fail () { echo "FAIL: $*" >&2; [[ -f $scratch/host.log ]] && tail -20 "$scratch/host.log" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
for package in impl-wsd-ilm impl-wsd-ilm-devkit impl-wsd-ilm-dev; do
  deb=$scratch/packages/${package}_${version}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "cpack made no $(basename "$deb"): $(ls "$scratch/packages")"
  dpkg-deb -x "$deb" "$root"
done

wsdl=$root/usr/share/impl_wsd_ilm/ilm.wsdl
[[ -f $build/schema/wsdl/ilm.wsdl ]] || fail "the build tree's WSDL is gone: the check needs it there"
marker="<!-- installed copy, $(basename "$scratch") -->"
echo "$marker" >>"$wsdl"
page=$root/usr/share/impl_wsd_ilm/console/index.html
echo "$marker" >>"$page"
# The installed light configuration gives led0 7 LEDs, the source tree's 4.
config=$root/usr/share/lightcontrol/lightcontrol.conf
sed -i '0,/^leds=4$/s//leds=7/' "$config"
grep -qx 'leds=7' "$config" || fail "no led0 with 4 LEDs in the installed $config to mark"

# The installed programs find their libraries through their RUNPATH; the
# module's platform libraries are where the dynamic loader looks on a
# camera, the library directory, here under the scratch root.
export PATH=$root/usr/bin:$PATH
export LD_LIBRARY_PATH=$root/$libdir
mkdir -m 700 "$run"
camera_env=$(python3 "$root/usr/libexec/impl_wsd_ilm/camera-up" --background --runtime-dir "$run" 2>"$scratch/camera-up.log") ||
  { cat "$scratch/camera-up.log" >&2; fail "the installed camera-up did not start"; }
eval "$camera_env"
[[ ${DBUS_SYSTEM_BUS_ADDRESS:-} == unix:path=$run/* ]] || fail "camera-up's bus is not its own: ${DBUS_SYSTEM_BUS_ADDRESS:-unset}"

(umask 077 && printf 'operator:Operator:%s\n' "installed-$$" >"$scratch/credentials")
"$root/usr/bin/wsd-host" --module "$root/$module" \
  --credentials "$scratch/credentials" --address 127.0.0.1 --port 0 --ready-file "$scratch/ready" \
  --log-stderr >"$scratch/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 100); do
  [[ -s $scratch/ready ]] && break
  kill -0 "$host_pid" 2>/dev/null || fail "the installed wsd-host did not start"
  sleep 0.1
done
[[ -s $scratch/ready ]] || fail "the installed wsd-host did not come up within 10 s"
endpoint=$(sed -n 1p "$scratch/ready")

served=$(curl -sf "$endpoint?wsdl") || fail "GET $endpoint?wsdl failed"
grep -qF "$marker" <<<"$served" || fail "the installed host serves another WSDL than the installed $wsdl"
grep -qF "(impl-wsd-ilm $version" "$scratch/host.log" ||
  fail "the host's log does not name the module's version $version"
"$root/usr/bin/ilmctl" --endpoint "$endpoint" --credentials "$scratch/credentials" --user operator \
  get-number-of-leds led0 >"$scratch/ilmctl.log" 2>&1 ||
  { cat "$scratch/ilmctl.log" >&2; fail "the installed ilmctl could not call the installed module"; }
grep -qw 7 "$scratch/ilmctl.log" ||
  fail "led0 has not the installed configuration's 7 LEDs: $(cat "$scratch/ilmctl.log")"

"$root/usr/bin/ilm-console" --credentials "$scratch/credentials" --endpoint "$endpoint" --port 0 \
  --ready-file "$scratch/console-ready" >"$scratch/console.log" 2>&1 &
console_pid=$!
for _ in $(seq 100); do
  [[ -s $scratch/console-ready ]] && break
  kill -0 "$console_pid" 2>/dev/null || { cat "$scratch/console.log" >&2; fail "the installed ilm-console did not start"; }
  sleep 0.1
done
[[ -s $scratch/console-ready ]] || fail "the installed ilm-console did not come up within 10 s"
console=$(sed -n 1p "$scratch/console-ready")
curl -sf "${console%/}/" | grep -qF "$marker" || fail "the installed console serves another page than the installed $page"

echo "installed devkit: served the installed WSDL at $endpoint?wsdl; $(grep -o 'loaded [^;]*' "$scratch/host.log")"
