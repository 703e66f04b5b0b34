#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, and runs every
# suite. Each build has its own directory under build/:
#   gcc    unit, bus, end-to-end, package and browser (headless chromium) tests
#   cross-arm64  arm64 cross build (sysroot build/sysroot-arm64), its unit,
#          bus and package tests under qemu-user
#   cross-armhf  armhf cross build, built only
#   reproducible  the packages (amd64, arm64) built twice from two clones of
#          the last commit: the same bytes (scripts/check_reproducible.sh)
#   asan   unit and bus tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang)
#   tsan   the concurrency tests under ThreadSanitizer (clang)
#   fuzz   the libFuzzer targets, each for a bounded time (clang)
# Any failure, sanitizer report or crash fails the command.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

"$root/scripts/deps.sh"

jobs=$(nproc)
failed=()

step () { printf '\n==== %s\n' "$*"; }

configure_and_build () {
  local dir=$1; shift
  local log="$root/build/$dir.log"
  echo "configuring and building build/$dir (log: build/$dir.log)"
  if ! { cmake -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
         cmake --build "$root/build/$dir" -j"$jobs"; } >"$log" 2>&1; then
    grep -E 'error|Error' "$log" | head -40
    tail -20 "$log"
    echo "build/$dir failed to build: see $log"
    return 1
  fi
}

passed_total=0
failed_total=0
skipped_total=0

run_suite () {
  local dir=$1 labels=$2 name=$3
  local log="$root/build/$dir.ctest.log"
  step "$name: ctest -L '$labels' in build/$dir"
  # pipefail: the pipeline fails when ctest does.
  if ! ctest --test-dir "$root/build/$dir" -L "$labels" --output-on-failure -j"$jobs" --timeout 300 \
      2>&1 | tee "$log"; then
    failed+=("$name")
  fi
  # "100% tests passed, 0 tests failed out of 556"
  local summary
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  # ctest counts a skipped test as passed; it lists each as "... (Skipped)".
  local skipped
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log" || true)
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed_total=$((failed_total + BASH_REMATCH[1]))
    passed_total=$((passed_total + BASH_REMATCH[2] - BASH_REMATCH[1] - skipped))
    skipped_total=$((skipped_total + skipped))
  fi
}

mkdir -p build

# GLib hides its slice allocations from LeakSanitizer unless told otherwise.
export G_SLICE=always-malloc
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan.supp

# The gcc and arm64 builds are configured as the packages are
# (scripts/package.sh): their package tests lint and check those packages.
package_flags=(-DCMAKE_INSTALL_PREFIX=/usr -DILM_DPKG_BUILDFLAGS=ON)

step "build: gcc"
configure_and_build gcc "${package_flags[@]}"
run_suite gcc 'unit|bus|e2e|fault|package|browser' "gcc"

step "build: arm64 and armhf cross builds (Debian cross compilers, tests under qemu-user)"
for arch in arm64 armhf; do
  if ! "$root/scripts/sysroot.sh" "$arch" "$root/build/sysroot-$arch" >"$root/build/sysroot-$arch.log" 2>&1; then
    tail -20 "$root/build/sysroot-$arch.log"
    echo "the $arch sysroot could not be made: see build/sysroot-$arch.log"
    exit 1
  fi
done
configure_and_build cross-arm64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm64.cmake" \
  -DILM_BUILD_BENCH=OFF "${package_flags[@]}"
run_suite cross-arm64 'unit|bus|package' "arm64 (qemu)"
configure_and_build cross-armhf -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/armhf.cmake" \
  -DILM_BUILD_TESTS=OFF -DILM_BUILD_BENCH=OFF

step "reproducible packages: two builds of the last commit, amd64 and arm64"
if ! "$root/scripts/check_reproducible.sh" native arm64; then
  failed+=("reproducible packages")
fi

step "build: clang, AddressSanitizer + UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ configure_and_build asan -DILM_SANITIZE=address,undefined -DILM_BUILD_BENCH=OFF
run_suite asan 'unit|bus' "asan+ubsan"

step "build: clang, ThreadSanitizer"
CC=clang CXX=clang++ configure_and_build tsan -DILM_SANITIZE=thread -DILM_BUILD_BENCH=OFF
if ctest --test-dir "$root/build/tsan" -N -L tsan | grep -q 'Total Tests: [1-9]'; then
  run_suite tsan 'tsan' "tsan"
fi

step "build: clang, libFuzzer"
CC=clang CXX=clang++ configure_and_build fuzz -DILM_FUZZ=ON -DILM_BUILD_BENCH=OFF
if ctest --test-dir "$root/build/fuzz" -N -L fuzz | grep -q 'Total Tests: [1-9]'; then
  run_suite fuzz 'fuzz' "fuzz"
fi

step "summary"
if ((${#failed[@]})); then
  echo "FAILED suites: ${failed[*]}"
  echo "tests: $passed_total passed, $failed_total failed, $skipped_total skipped"
  exit 1
fi
echo "all suites passed"
echo "tests: $passed_total passed, $failed_total failed, $skipped_total skipped"
