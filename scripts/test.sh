#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: every interpreter from 3.7 to
# 3.13, an import smoke run on 3.6, and the suite again under ASan+UBSan.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/setup.sh || exit 1
./scripts/build.sh || exit 1
./scripts/build.sh --sanitize || exit 1
. scripts/pythons.sh

failed=0
debian_packages=/usr/lib/python3/dist-packages
run_suite() {  # <label> <python> <build dir> [env...]
  local label=$1 py=$2 dir=$3; shift 3
  echo "=== $label ($("$py" -c 'import sys; print(sys.version.split()[0])'))"
  env "$@" PYTHONPATH="$dir/python:$debian_packages" ZELMIO_BUILD_DIR="$dir" \
    NETCORE_WRAPPER_NETCORE_DIR_zelmio="$dir/runtime" \
    "$py" -m pytest -q -p no:cacheprovider "$root/tests" 2>&1 | tail -n 15
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "!!! $label failed"; failed=1; }
}

for minor in 7 8 9 10 11 12 13; do
  py=$(python_for "$minor")
  [ -x "$py" ] || { echo "!!! CPython 3.$minor not found"; failed=1; continue; }
  run_suite "CPython 3.$minor" "$py" "$root/build"
done

py36=$(python_for 6)
echo "=== CPython 3.6 import smoke"
if PYTHONPATH="$root/build/python" NETCORE_WRAPPER_NETCORE_DIR_zelmio="$root/build/runtime" \
   "$py36" "$root/tests/smoke_import.py"; then echo "3.6 smoke passed"; else echo "!!! 3.6 smoke failed"; failed=1; fi

asan=$(gcc -print-file-name=libasan.so)
ubsan=$(gcc -print-file-name=libubsan.so)
run_suite "ASan+UBSan suite" /usr/bin/python3 "$root/build-asan" \
  LD_PRELOAD="$asan:$ubsan" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if [ "$failed" -ne 0 ]; then echo "TESTS FAILED"; exit 1; fi
echo "ALL TESTS PASSED"
