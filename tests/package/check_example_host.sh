#!/usr/bin/env bash
# check_example_host.sh BUILD
# Installs every component of BUILD into an empty DESTDIR (prefix /usr) and
# runs the installed example host (share/doc/impl-wsd-ilm-devkit/examples/
# host/run-host) from it on a free port: its users file must get passwords
# of its own, its policy must name every action and be the one in force
# (operator may read, may not disable a light), and SIGTERM must stop the
# host and the camera.
set -euo pipefail
build=$1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-example-host.XXXXXX")
run_pid=
cleanup () {
  if [[ -n $run_pid ]] && kill -0 "$run_pid" 2>/dev/null; then
    kill -TERM "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail () { echo "FAIL: $*" >&2; [[ -f $scratch/host.log ]] && tail -20 "$scratch/host.log" >&2; exit 1; }
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
example=$root/usr/share/doc/impl-wsd-ilm-devkit/examples/host
[[ -x $example/run-host ]] || fail "run-host is not installed executable in ${example#"$root"}"
if grep -v '^#' "$example/users.example" | grep -v ':@PASSWORD@$' | grep -q .; then
  fail "users.example holds a password: $(grep -v '^#' "$example/users.example" | grep -v ':@PASSWORD@$')"
fi

runtime=$scratch/runtime
ILM_PREFIX=$root/usr ILM_RUNTIME_DIR=$runtime \
  "$example/run-host" --port 0 --ready-file "$scratch/ready" >"$scratch/host.log" 2>&1 &
run_pid=$!
for _ in $(seq 150); do
  [[ -s $scratch/ready ]] && break
  kill -0 "$run_pid" 2>/dev/null || fail "run-host stopped before the host was ready"
  sleep 0.1
done
[[ -s $scratch/ready ]] || fail "the host was not ready within 15 s"
endpoint=$(sed -n 1p "$scratch/ready")
[[ $endpoint == http://127.0.0.1:* ]] || fail "the host serves $endpoint, not on 127.0.0.1 (host.options)"

users=$runtime/users
[[ $(stat -c %a "$users") == 600 ]] || fail "the users copy has mode $(stat -c %a "$users"), not 600"
if grep -q '@PASSWORD@' "$users"; then fail "the users copy kept a @PASSWORD@"; fi
[[ $(grep -v "^#" "$users" | cut -d: -f3 | sort -u | wc -l) == 3 ]] || fail "the three users do not have three passwords"
if grep -q "names no level" "$scratch/host.log"; then
  fail "policy.example leaves actions out: $(grep "names no level" "$scratch/host.log" | head -3)"
fi

ilmctl=$root/usr/bin/ilmctl
"$ilmctl" --endpoint "$endpoint" --credentials "$users" --user operator get-light-information \
  >"$scratch/read.out" 2>&1 || { cat "$scratch/read.out" >&2; fail "operator could not read the lights"; }
set +e
"$ilmctl" --endpoint "$endpoint" --credentials "$users" --user operator disable-light led0 >"$scratch/disable.out" 2>&1
status=$?
set -e
((status == 1)) || { cat "$scratch/disable.out" >&2; fail "operator disable-light: exit $status, not 1 (a fault: Administrator only)"; }

kill -TERM "$run_pid"
for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$run_pid" 2>/dev/null; then fail "run-host did not stop within 10 s of SIGTERM"; fi
wait "$run_pid" || true
run_pid=
if [[ -f $runtime/camera/pids ]]; then
  while read -r pid name; do
    if kill -0 "$pid" 2>/dev/null && [[ $(cat /proc/"$pid"/comm 2>/dev/null) == "${name:0:15}" ]]; then
      fail "$name ($pid) of the camera still runs after run-host stopped"
    fi
  done <"$runtime/camera/pids"
fi
echo "run-host served $endpoint; operator read, was refused disable-light; stopped"
