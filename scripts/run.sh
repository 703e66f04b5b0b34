#!/usr/bin/env bash
# The run command: the light service on this machine, with the camera's
# stand-ins on a private D-Bus. Installs what is missing (scripts/deps.sh),
# configures and builds into build/run, starts the camera (camera-up) and the
# development web-service host with the module on 127.0.0.1, over HTTP and
# HTTPS (a self-signed certificate made for the run), writes fresh random
# credentials (one user per level) to a file only you can read, starts the
# browser console on 127.0.0.1, and prints how to call the service and trust
# its certificate. Ctrl-C stops everything.
#
#   scripts/run.sh [--port N] [--tls-port N] [--console-port N] [--ptz] [--no-build]
#
#   --port N          port of the service (default $ILM_PORT, else 8080)
#   --tls-port N      its HTTPS port (default $ILM_TLS_PORT, else 8443)
#   --console-port N  port of the console (default the service's + 1)
#   --ptz             camera without image control: the PTZ coordinator
#                     drives the IR-cut filter
#   --no-build        use build/run as it is
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/run

port=${ILM_PORT:-8080}
console_port=
tls_port=${ILM_TLS_PORT:-8443}
camera_options=()
do_build=1
while (($#)); do
  case $1 in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    --console-port) console_port=${2:?--console-port needs a number}; shift 2 ;;
    --console-port=*) console_port=${1#--console-port=}; shift ;;
    --tls-port) tls_port=${2:?--tls-port needs a number}; shift 2 ;;
    --tls-port=*) tls_port=${1#--tls-port=}; shift ;;
    --ptz) camera_options+=(--ptz); shift ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
done
console_port=${console_port:-$((port + 1))}
for value in "$port" "$tls_port" "$console_port"; do
  if ! [[ $value =~ ^[0-9]+$ ]] || ((value < 1 || value > 65535)); then
    echo "run.sh: a port must be a number from 1 to 65535, not '$value'" >&2
    exit 2
  fi
done
if ((port == tls_port || port == console_port || tls_port == console_port)); then
  echo "run.sh: the service ($port), its HTTPS port ($tls_port) and the console ($console_port) need ports of their own" >&2
  exit 2
fi

if ((do_build)); then
  "$root/scripts/deps.sh"
  echo "run.sh: configuring and building build/run (log: build/run/run-build.log)"
  mkdir -p "$build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build "$build" -j"$(nproc)" --target wsd-host ilmctl impl_wsd_ilm ilm_wsdl \
           lightcontrold camera-services paramctl ilm-console; } >"$build/run-build.log" 2>&1; then
    tail -30 "$build/run-build.log"
    echo "run.sh: the build failed: see build/run/run-build.log" >&2
    exit 1
  fi
fi

host=$build/standins/wsd-host/wsd-host
module=$build/module/impl_wsd_ilm.so
ilmctl=$build/tools/ilmctl/ilmctl
console=$build/standins/console/ilm-console
for program in "$host" "$module" "$ilmctl" "$console"; do
  [[ -e $program ]] || { echo "run.sh: $program is missing; run without --no-build" >&2; exit 1; }
done

runtime=$(mktemp -d "${TMPDIR:-/tmp}/ilm-run.XXXXXX")
chmod 700 "$runtime"
host_pid=
console_pid=
camera_started=0

stop_everything () {
  trap - INT TERM EXIT
  if [[ -n $console_pid ]] && kill -0 "$console_pid" 2>/dev/null; then
    kill -TERM "$console_pid" 2>/dev/null || true
    wait "$console_pid" 2>/dev/null || true
  fi
  if [[ -n $host_pid ]] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  if ((camera_started)); then
    "$root/standins/camera-up/camera-up" --stop --runtime-dir "$runtime/camera" >/dev/null 2>&1 || true
  fi
  rm -rf "$runtime"
  echo "run.sh: stopped"
}
trap stop_everything EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The camera: private bus, light-control daemon, camera services, parameters.
camera_env=$("$root/standins/camera-up/camera-up" --background --build-dir "$build" \
               --runtime-dir "$runtime/camera" "${camera_options[@]}" 2>"$runtime/camera-up.log") || {
  cat "$runtime/camera-up.log" >&2
  echo "run.sh: the camera stand-ins did not start (above)" >&2
  exit 1
}
camera_started=1
eval "$camera_env"

# Fresh credentials, one user per level, readable by you alone.
random_password () { head -c 18 /dev/urandom | base64 | tr '+/' '-_'; }
credentials=$runtime/credentials
(
  umask 077
  {
    echo "# name:Level:password, made by scripts/run.sh for this run"
    echo "admin:Administrator:$(random_password)"
    echo "operator:Operator:$(random_password)"
    echo "viewer:User:$(random_password)"
  } >"$credentials"
)

# A certificate for this run alone, for 127.0.0.1 and localhost; its key
# stays in the run's directory and goes with it.
certificate=$runtime/https-cert.pem
if ! (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$runtime/https-key.pem" -out "$certificate" -days 7 -subj /CN=127.0.0.1 \
        -addext subjectAltName=IP:127.0.0.1,DNS:localhost) >"$runtime/openssl.log" 2>&1; then
  cat "$runtime/openssl.log" >&2
  echo "run.sh: could not make the HTTPS certificate with openssl (above)" >&2
  exit 1
fi

"$host" --module "$module" --credentials "$credentials" --address 127.0.0.1 --port "$port" \
        --tls-port "$tls_port" --tls-cert "$certificate" --tls-key "$runtime/https-key.pem" \
        --threads 16 --console-origin "http://127.0.0.1:$console_port" \
        --ready-file "$runtime/ready" --log-stderr &
host_pid=$!
for _ in $(seq 100); do
  [[ -s $runtime/ready ]] && break
  kill -0 "$host_pid" 2>/dev/null || { echo "run.sh: wsd-host did not start (above)" >&2; exit 1; }
  sleep 0.1
done
[[ -s $runtime/ready ]] || { echo "run.sh: wsd-host did not come up within 10 s" >&2; exit 1; }
endpoint=$(sed -n 1p "$runtime/ready")
https_endpoint=$(sed -n 2p "$runtime/ready")

# The console: its page calls the endpoint with the user's own credentials.
"$console" --endpoint "$endpoint" --port "$console_port" \
           --ready-file "$runtime/console-ready" &
console_pid=$!
for _ in $(seq 100); do
  [[ -s $runtime/console-ready ]] && break
  kill -0 "$console_pid" 2>/dev/null || { echo "run.sh: ilm-console did not start (above)" >&2; exit 1; }
  sleep 0.1
done
[[ -s $runtime/console-ready ]] || { echo "run.sh: ilm-console did not come up within 10 s" >&2; exit 1; }
console_url=$(cat "$runtime/console-ready")

cat <<INFO

The light service is up.
  endpoint     $endpoint  (also ${endpoint%/onvif/services}/pelzo/services)
  HTTPS        $https_endpoint
  WSDL         $endpoint?wsdl  (and $https_endpoint?wsdl)
  console      $console_url  (sign in with a user of the credentials file)
  certificate  $certificate  (self-signed for this run; removed on exit)
  credentials  $credentials  (users admin, operator, viewer; removed on exit)
  camera bus   $DBUS_SYSTEM_BUS_ADDRESS

Try, in another terminal:
  $ilmctl --endpoint $endpoint --credentials $credentials --user operator get-light-information
  $ilmctl --endpoint $https_endpoint --cacert $certificate \\
      --credentials $credentials --user operator get-light-information

Trust the HTTPS certificate by naming it:
  curl --cacert $certificate $https_endpoint?wsdl
  python3: requests.get(url, verify="$certificate"),
           ssl.create_default_context(cafile="$certificate")

Ctrl-C stops the console, the host and the camera.
INFO

wait "$host_pid"
