#!/usr/bin/env bash
# Long fuzzing runs of one libFuzzer target, beyond the bounded run that
# scripts/test.sh makes. Builds the target in build/fuzz (the same build as
# test.sh's), then runs JOBS fuzzer processes side by side on one growing
# corpus in build/fuzz-corpus/TARGET, seeded from the target's committed
# corpus and with its dictionary (as the target's CTest test runs it).
# Crashes, leaks, timeouts and out-of-memory inputs go to
# build/fuzz-artifacts/TARGET/, each job's log to build/fuzz-logs/TARGET/.
# Ends with the findings by kind (each replayed once) and one summary line:
# executions, speed, coverage, findings; exits 1 when there is a finding.
#
#   scripts/fuzz.sh [TARGET] [--jobs N] [--runs N | --seconds N] [--keep-going] [--no-build]
#
#   TARGET        request_fuzzer (default), light_information_fuzzer, tlv_tag_fuzzer
#   --jobs N      fuzzer processes at once (default 1; at most the cores there are)
#   --runs N      executions in total, shared among the jobs
#   --seconds N   how long each job runs (default 60 unless --runs is given)
#   --keep-going  one libFuzzer in fork mode (-fork=N -ignore_crashes=1):
#                 a finding does not end the run, so a known one does not
#                 hide the others
#   --no-build    use build/fuzz as it is
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/fuzz

target=request_fuzzer
jobs=1
runs=
seconds=
keep_going=0
do_build=1
while (($#)); do
  case $1 in
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --keep-going) keep_going=1; shift ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    *) target=$1; shift ;;
  esac
done
number () { [[ $2 =~ ^[0-9]+$ ]] && (($2 >= $3 && $2 <= $4)) ||
  { echo "fuzz.sh: $1 takes a whole number from $3 to $4, not '$2'" >&2; exit 2; }; }
number --jobs "$jobs" 1 "$(nproc)"
if [[ -n $runs && -n $seconds ]]; then
  echo "fuzz.sh: give --runs or --seconds, not both" >&2
  exit 2
fi
[[ -n $runs ]] && number --runs "$runs" 1 100000000000
[[ -z $runs ]] && number --seconds "${seconds:=60}" 1 604800

if ((do_build)); then
  "$root/scripts/deps.sh" >&2
  mkdir -p "$root/build"
  echo "fuzz.sh: configuring and building $target in build/fuzz (log: build/fuzz.log)" >&2
  if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DILM_FUZZ=ON \
           -DILM_BUILD_BENCH=OFF &&
         cmake --build "$build" -j4 --target "$target"; } >"$root/build/fuzz.log" 2>&1; then
    tail -20 "$root/build/fuzz.log" >&2
    echo "fuzz.sh: build/fuzz failed to build $target: see build/fuzz.log" >&2
    exit 1
  fi
fi

# The target's binary, seed corpus and dictionary, as its CTest test has them.
read -r binary seeds dictionary < <(ctest --test-dir "$build" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
target = sys.argv[1]
for test in json.load(sys.stdin)["tests"]:
    if test["name"] == target:
        command = test["command"]
        dictionary = next((a[len("-dict="):] for a in command if a.startswith("-dict=")), "-")
        print(command[0], command[-1], dictionary)
        break
else:
    sys.exit("fuzz.sh: build/fuzz has no fuzz target " + target)
' "$target")

corpus=$root/build/fuzz-corpus/$target
artifacts=$root/build/fuzz-artifacts/$target
logs=$root/build/fuzz-logs/$target
mkdir -p "$corpus" "$artifacts" "$logs"
rm -f "$logs"/job-*.log

: "${G_SLICE:=always-malloc}"
: "${ASAN_OPTIONS:=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1}"
: "${UBSAN_OPTIONS:=halt_on_error=1:print_stacktrace=1}"
: "${LSAN_OPTIONS:=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0}"
export G_SLICE ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
[[ $dictionary != - ]] && options+=(-dict="$dictionary")
if [[ -n $runs ]]; then
  echo "fuzz.sh: $target, $jobs job(s), $runs executions in all" >&2
else
  options+=(-max_total_time="$seconds")
  echo "fuzz.sh: $target, $jobs job(s), ${seconds}s each" >&2
fi

pids=()
stop_jobs () { ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null; }
trap stop_jobs INT TERM
started=$(date +%s)
if ((keep_going)); then
  [[ -n $runs ]] && options+=(-runs="$runs")
  "$binary" -fork="$jobs" -ignore_crashes=1 "${options[@]}" "$corpus" "$seeds" >"$logs/job-fork.log" 2>&1 &
  pids+=($!)
else
  for ((job = 0; job < jobs; job++)); do
    job_options=("${options[@]}" -seed=$((started + job)))
    # The first jobs take the remainder, so the runs add up exactly.
    [[ -n $runs ]] && job_options+=(-runs=$((runs / jobs + (job < runs % jobs ? 1 : 0))))
    "$binary" "${job_options[@]}" "$corpus" "$seeds" >"$logs/job-$job.log" 2>&1 &
    pids+=($!)
  done
fi
failed_jobs=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed_jobs=$((failed_jobs + 1))
done
elapsed=$(($(date +%s) - started))
((elapsed > 0)) || elapsed=1

executions=0
coverage=0
features=0
for log in "$logs"/job-*.log; do
  if ((keep_going)); then
    # The fork parent's status lines: "#N: cov: C ft: F corp: ...".
    units=$(sed -n 's/^#\([0-9]*\): cov: .*/\1/p' "$log" | tail -1)
  else
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  fi
  executions=$((executions + ${units:-0}))
  # The last status line holds the job's final coverage.
  read -r cov ft < <(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' "$log" | tail -1; echo)
  ((${cov:-0} > coverage)) && coverage=$cov
  ((${ft:-0} > features)) && features=$ft
done
mapfile -t found < <(find "$artifacts" -type f -newermt "@$started" \( -name 'crash-*' -o -name 'leak-*' \
                       -o -name 'oom-*' -o -name 'timeout-*' \) | sort)
findings=${#found[@]}
corpus_size=$(find "$corpus" -type f | wc -l)

# What each finding breaks, from one replay of it (the first 50).
if ((findings)); then
  echo "fuzz.sh: findings by kind (replayed):"
  for artifact in "${found[@]:0:50}"; do
    kind=$(timeout 60 "$binary" "$artifact" 2>&1 |
           grep -m1 -E 'property broken|SUMMARY: |ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer: (timeout|out-of-memory))' |
           sed 's/==[0-9]*==//' || true)
    echo "${kind:-(no report on replay)}"
  done | sort | uniq -c
fi

echo "fuzz.sh: $target: $executions executions in ${elapsed}s ($((executions / elapsed)) exec/s) by $jobs job(s);" \
     "coverage $coverage edges, $features features; corpus $corpus_size inputs; findings $findings" \
     "(build/fuzz-artifacts/$target); failed jobs $failed_jobs (logs: build/fuzz-logs/$target)"
((findings == 0 && failed_jobs == 0))
