#!/usr/bin/env bash
# The benchmark command: installs what is missing (scripts/deps.sh), builds a
# RelWithDebInfo build in build/bench (without the test suites), runs the
# in-process micro-benchmarks and the replay-cache benchmark, then over
# loopback (camera stand-ins and wsd-host with the module, started and
# stopped by the drivers in bench/load/ through the end-to-end tests' stack):
# the load matrix, the project beside its floor server, slow clients and
# bursts, the soak (of wsd-host and of plain-host), the host's throughput
# with and without its bound on malloc arenas, whether a client is served
# while many addresses hold the host's slots without requests, how fast the
# console's live feed follows a change, and password guessing from many
# addresses and a viewer's flood of fresh nonces; and writes a report that
# names the machine and every parameter to bench/results/<date>-<host>.md
# (and stdout).
#
#   scripts/bench.sh [--requests N] [--duration S] [--warmup N]
#                    [--repetitions N] [--min-time S] [--floor-requests N]
#                    [--floor-repeats N] [--soak-requests N] [--stdout] [--no-build]
#
#   --requests N        measured requests per load run (default 5000)
#   --duration S        time limit per load run, seconds (default 60)
#   --warmup N          unmeasured requests per client thread (default 20)
#   --repetitions N     repetitions of each micro-benchmark (default 5)
#   --min-time S        least time per micro-benchmark repetition (default 0.5)
#   --floor-requests N  requests per run beside the floor (default 3000)
#   --floor-repeats N   runs of each server per row beside the floor (default 5)
#   --soak-requests N   requests of the soak, 10000 to 1000000 (default 50000;
#                       the full soak: 1000000)
#   --stdout            print the report only, write no file
#   --no-build          use build/bench as it is
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench

requests=5000
duration=60
warmup=20
repetitions=5
min_time=0.5
floor_requests=3000
floor_repeats=5
soak_requests=50000
to_file=1
do_build=1
while (($#)); do
  case $1 in
    --requests) requests=${2:?--requests needs a number}; shift 2 ;;
    --duration) duration=${2:?--duration needs seconds}; shift 2 ;;
    --warmup) warmup=${2:?--warmup needs a number}; shift 2 ;;
    --repetitions) repetitions=${2:?--repetitions needs a number}; shift 2 ;;
    --min-time) min_time=${2:?--min-time needs seconds}; shift 2 ;;
    --floor-requests) floor_requests=${2:?--floor-requests needs a number}; shift 2 ;;
    --floor-repeats) floor_repeats=${2:?--floor-repeats needs a number}; shift 2 ;;
    --soak-requests) soak_requests=${2:?--soak-requests needs a number}; shift 2 ;;
    --stdout) to_file=0; shift ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
done
number () { [[ $2 =~ ^[0-9]+$ ]] && (($2 >= $3 && $2 <= $4)) ||
  { echo "bench.sh: $1 takes a whole number from $3 to $4, not '$2'" >&2; exit 2; }; }
number --requests "$requests" 1 1000000
number --duration "$duration" 1 600
number --warmup "$warmup" 0 10000
number --repetitions "$repetitions" 1 100
number --floor-requests "$floor_requests" 1 1000000
number --floor-repeats "$floor_repeats" 1 20
number --soak-requests "$soak_requests" 10000 1000000
[[ $min_time =~ ^[0-9]+(\.[0-9]+)?$ ]] ||
  { echo "bench.sh: --min-time takes seconds such as 0.5, not '$min_time'" >&2; exit 2; }

if ((do_build)); then
  # The machines are shared: four compile jobs at the most.
  jobs=$(nproc)
  ((jobs <= 4)) || jobs=4
  "$root/scripts/deps.sh"
  mkdir -p "$build"
  echo "bench.sh: configuring and building build/bench (log: build/bench.log)" >&2
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DILM_BUILD_BENCH=ON \
           -DILM_BUILD_TESTS=OFF &&
         cmake --build "$build" -j"$jobs" --target ilm_micro_bench ilm_load ilm_floor ilm_replay_bench wsd-host \
           plain-host ilm_live_heap impl_wsd_ilm ilm_wsdl lightcontrold camera-services paramctl ilm-console; } >"$root/build/bench.log" 2>&1; then
    tail -30 "$root/build/bench.log"
    echo "bench.sh: the build failed: see build/bench.log" >&2
    exit 1
  fi
fi
micro=$build/bench/micro/ilm_micro_bench
[[ -x $micro && -x $build/bench/load/ilm_load && -x $build/bench/floor/ilm_floor &&
   -x $build/bench/replay/ilm_replay_bench ]] ||
  { echo "bench.sh: the benchmarks are not built in build/bench; run without --no-build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ilm-bench.XXXXXX")
driver_pid=
stop_everything () {
  trap - INT TERM EXIT
  # The driver stops the host and the camera on SIGTERM.
  if [[ -n $driver_pid ]] && kill -0 "$driver_pid" 2>/dev/null; then
    kill -TERM "$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_everything EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cache_value () { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
compiler=$(cache_value CMAKE_CXX_COMPILER)
report=$work/report.md
started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
host_name=$(hostname -s 2>/dev/null || hostname)
{
  echo "# Benchmark results, $started, host $host_name"
  echo
  echo "## Machine"
  echo
  echo "- CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
       "$(nproc) CPUs online (nproc)"
  if command -v lscpu >/dev/null; then
    virt=$(lscpu | sed -n 's/^Hypervisor vendor:[[:space:]]*//p')
    [[ -n $virt ]] && echo "- virtual machine: hypervisor $virt"
  fi
  echo "- memory: $(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
  echo "- kernel: $(uname -srm)"
  echo "- OS: $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "- compiler: $("$compiler" --version | head -1)"
  echo "- build: $(cache_value CMAKE_BUILD_TYPE) (build/bench)," \
       "Google Benchmark $(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo '?')," \
       "gSOAP $(dpkg-query -W -f='${Version}' libgsoap-dev 2>/dev/null || echo '?')"
  changed=$(git -C "$root" status --porcelain 2>/dev/null |
            grep -v -e '^?? build' -e ' bench/results' | cut -c4- | head -12 | paste -sd, - | sed 's/,/, /g' || true)
  parents=$(git -C "$root" log -1 --format=%p 2>/dev/null || true)
  [[ $parents == *" "* ]] || parents=
  echo "- source: commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')" \
       "${parents:+(a merge of $(echo "$parents" | sed 's/ /, /g'))}" \
       "${changed:+(built with these files changed or new: $changed)}"
  echo "- load average at start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine" \
       "shares its CPUs with the benchmarks)"
} >"$report"

micro_args=(--benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time"
            --benchmark_report_aggregates_only=true --benchmark_color=false)
echo "bench.sh: micro-benchmarks (${micro_args[*]})" >&2
{
  echo
  echo "## Micro-benchmarks (in process, fake platform)"
  echo
  echo "Command: \`bench/micro/ilm_micro_bench ${micro_args[*]}\`"
  echo "Aggregates over $repetitions repetitions; Time is wall time per call, CPU is CPU time."
  echo
  echo '```'
} >>"$report"
"$micro" "${micro_args[@]}" >>"$report" 2>&1
cat >>"$report" <<'NOTES'
```

BM_GetLightInformation includes the fake platform's bookkeeping (journal of
the access check and of lc_get_all_leds, a copy of the inventory text);
BM_fake_lc_get_all_leds is that lc_get_all_leds part alone. A warning that
the library was built as DEBUG is about Debian's libbenchmark package; the
timed loops are inline in the benchmarks, built with the flags above.
NOTES

echo "bench.sh: replay cache benchmark" >&2
{
  echo
  echo "## The host's token check with its replay cache (in process, simulated clock)"
  for threads in 1 4; do
    echo
    echo "Command: \`bench/replay/ilm_replay_bench --threads $threads\`"
    echo
    "$build/bench/replay/ilm_replay_bench" --threads "$threads"
  done
} >>"$report" 2>&1

# Runs one driver of bench/load/ in the background (so that a signal stops
# it, and it stops what it started), its report on the report; a failure
# is written into the report and remembered for the exit status.
status=0
run_driver () {
  local script=$1; shift
  echo "bench.sh: $script $*" >&2
  /usr/bin/python3 "$root/bench/load/$script" --build-dir "$build" "$@" >>"$report" &
  driver_pid=$!
  local driver_status=0
  wait "$driver_pid" || driver_status=$?
  driver_pid=
  if ((driver_status)); then
    echo "**$script failed (exit status $driver_status); see the messages above.**" >>"$report"
    status=$driver_status
  fi
}

{
  echo
  echo "## Load over loopback (wsd-host, module, camera stand-ins on a private bus)"
  echo
  echo "Command: \`bench/load/load_matrix.py --requests $requests --duration $duration" \
       "--warmup $warmup\` (one \`ilm_load\` run per row)"
  echo
} >>"$report"
run_driver load_matrix.py --requests "$requests" --duration "$duration" --warmup "$warmup"
cat >>"$report" <<'NOTES'

requests/s counts answered requests (errors apart) over the time from the
start of the measured phase to the last answer; latencies are those of the
answered requests (nearest rank over every sample). "keep-alive": each
client thread keeps its connection (the host closes one after 100
requests); "per request": a new TCP connection for every request.
NOTES

{
  echo
  echo "## The project beside its floor (target: cost ratio 1.05 or below)"
  echo
  echo "Command: \`bench/load/floor_matrix.py --requests $floor_requests --repeats $floor_repeats" \
       "--duration $duration\`"
  echo
} >>"$report"
run_driver floor_matrix.py --requests "$floor_requests" --repeats "$floor_repeats" --duration "$duration"
cat >>"$report" <<'NOTES'

The floor (bench/floor/ilm_floor) is a bare gSOAP server of the same schema
and generated service classes, with the host's access check, whose handlers
make the module's light-control calls and, through the module's own
exchange helper, its camera exchanges (a proxy per exchange), and answer
constants; the list above says whether both made the same exchanges. The cost ratio is the floor's requests/s over the project's:
the project's time per request in units of the floor's. The CPU columns are each process's user and
system time per request over the same runs, warm-up included, and their ratio.
NOTES

{
  echo
  echo "## Slow clients and bursts (targets: answered within 1 s; none left hanging)"
  echo
  echo "Command: \`bench/load/slow_clients.py --slow 200 --burst 1000\`"
  echo
} >>"$report"
run_driver slow_clients.py --slow 200 --burst 1000

{
  echo
  echo "## Guessing and floods of fresh nonces (targets: at most 10 wrong passwords checked a second" \
       "per user, 50 host-wide, over a minute; every admin login and operator request passes" \
       "through a viewer's flood)"
} >>"$report"
run_driver guessing.py --guess-seconds 90 --flood-seconds 600

for soak_host in wsd-host plain-host; do
  {
    echo
    echo "## Soak of $soak_host (targets: live heap within 64 KiB of its value after 10k" \
      "requests; wsd-host's RSS within 2 MiB of its)"
    echo
    echo "Command: \`bench/load/soak.py --host $soak_host --requests $soak_requests\`"
    echo
  } >>"$report"
  run_driver soak.py --host "$soak_host" --requests "$soak_requests"
done

{
  echo
  echo "## Throughput with the host's bound on malloc arenas and without it"
  echo
  echo "Command: \`bench/load/arena_throughput.py --requests $requests\`"
  echo
} >>"$report"
run_driver arena_throughput.py --requests "$requests"

{
  echo
  echo "## Fair slots (target: a client served within 1 s on at least 99 % of 200 tries)"
  echo
  echo "Command: \`bench/load/fair_slots.py --attackers 20,100 --tries 200\`"
  echo
} >>"$report"
run_driver fair_slots.py --attackers 20,100 --tries 200

{
  echo
  echo "## The console's live feed (target: a change shown within 1 s)"
  echo
  echo "Command: \`bench/load/console_feed.py --changes 50 --feeds 8\`"
  echo
} >>"$report"
run_driver console_feed.py --changes 50 --feeds 8

cat "$report"
if ((to_file)); then
  mkdir -p "$root/bench/results"
  out=$root/bench/results/$(date -u +%Y-%m-%d)-$host_name.md
  cp "$report" "$out"
  echo "bench.sh: report written to ${out#"$root"/}" >&2
fi
exit "$status"
