#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: every interpreter from 3.7 to
# 3.13, an import smoke run on 3.6, and the suite again under ASan+UBSan.
# Both trees build at once in one shared job pool; then the runs go side by
# side, as many as there are usable cores, each into its own log, whose tail
# is printed (labelled) as it ends. A summary of the times closes the output.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/pythons.sh
. scripts/jobs.sh

logs=$(mktemp -d "${TMPDIR:-/tmp}/zelmio-test.XXXXXX")
slots=$(job_slots 1024)
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
t0=$(now)
failed=0
summary=()
note() { summary+=("$(printf '  %-26s %7s s' "$1" "$2")${3:+  $3}"); }

finish() {
  echo
  echo "=== Times ($(nproc) cores, up to $slots jobs at once; logs in $logs)"
  printf '%s\n' "${summary[@]}"
  printf '  %-26s %7s s\n' total "$(seconds "$t0" "$(now)")"
  if [ "$failed" -ne 0 ]; then echo "TESTS FAILED"; exit 1; fi
  echo "ALL TESTS PASSED"
  exit 0
}

# Background runs ignore SIGINT, so an interrupted script ends their trees itself.
declare -A pid_of=()
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null
}
interrupted() {
  local name
  for name in "${!pid_of[@]}"; do kill_tree "${pid_of[$name]}"; done
  echo "interrupted; logs in $logs"
  exit 130
}
trap interrupted INT TERM

start=$(now)
if ./scripts/setup.sh; then note setup "$(seconds "$start" "$(now)")"
else note setup "$(seconds "$start" "$(now)")" FAILED; failed=1; finish; fi

# One make runs both builds, so that their compile jobs share a single pool.
cat >"$logs/builds.mk" <<MAKEFILE
SHELL := /bin/bash
.PHONY: all build build-asan
all: build build-asan
build build-asan:
	+@s=\$\$(date +%s.%N); ./scripts/build.sh \$(if \$(filter build-asan,\$@),--sanitize) \\
	  </dev/null >"$logs/\$@.log" 2>&1; rc=\$\$?; \\
	  echo "\$\$s \$\$(date +%s.%N) \$\$rc" >"$logs/\$@.time"; exit \$\$rc
MAKEFILE
echo "=== building build/ and build-asan/ side by side ($slots jobs)"
start=$(now)
env -u MAKEFLAGS -u MAKELEVEL -u CMAKE_BUILD_PARALLEL_LEVEL \
  make -k -s -j"$slots" -f "$logs/builds.mk" </dev/null >"$logs/builds.log" 2>&1
for tree in build build-asan; do
  b=; e=; rc=1
  read -r b e rc 2>/dev/null <"$logs/$tree.time"
  if [ "$rc" = 0 ]; then
    warnings=$(grep -c "warning:" "$logs/$tree.log")
    [ "$warnings" -eq 0 ] && warnings= || warnings="$warnings warnings, see $logs/$tree.log"
    note "build $tree/" "$(seconds "$b" "$e")" "$warnings"
  else
    echo "!!! $tree/ failed to build; the end of $logs/$tree.log:"
    tail -n 40 "$logs/$tree.log" 2>/dev/null || cat "$logs/builds.log"
    note "build $tree/" "${e:+$(seconds "$b" "$e")}" FAILED
    failed=1
  fi
done
note "both builds" "$(seconds "$start" "$(now)")"
[ "$failed" -eq 0 ] || finish

# The runs, the sanitizers' (the heaviest) first.
runs=(asan smoke36 py37 py38 py39 py310 py311 py312 py313)
declare -A label_of=([asan]="ASan+UBSan suite" [smoke36]="CPython 3.6 import smoke") python_of=()
python_of[asan]=/usr/bin/python3
python_of[smoke36]=$(python_for 6)
for minor in 7 8 9 10 11 12 13; do
  label_of[py3$minor]="CPython 3.$minor"; python_of[py3$minor]=$(python_for "$minor")
done
debian_packages=/usr/lib/python3/dist-packages
mkdir -p "$logs/tmp"
asan=$(gcc -print-file-name=libasan.so)
ubsan=$(gcc -print-file-name=libubsan.so)

suite() {  # <python> <build dir> [env...]
  local py=$1 dir=$2; shift 2
  env "$@" PYTHONPATH="$dir/python:$debian_packages" ZELMIO_BUILD_DIR="$dir" \
    NETCORE_WRAPPER_NETCORE_DIR_zelmio="$dir/runtime" \
    "$py" -m pytest -q -p no:cacheprovider --basetemp="$logs/tmp/$name" "$root/tests"
}
run() {  # <name>: one run, its output in <name>.log, its times in <name>.time
  local name=$1 py=${python_of[$1]} b rc
  b=$(now)
  case $name in
    # The interpreter's own allocator hides freed objects from the sanitizer.
    asan) suite "$py" "$root/build-asan" LD_PRELOAD="$asan:$ubsan" PYTHONMALLOC=malloc \
            ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ;;
    smoke36) PYTHONPATH="$root/build/python" NETCORE_WRAPPER_NETCORE_DIR_zelmio="$root/build/runtime" \
               "$py" "$root/tests/smoke_import.py" ;;
    *) suite "$py" "$root/build" ;;
  esac
  rc=$?
  echo "$b $(now)" >"$logs/$name.time"
  times >"$logs/$name.cpu"  # its second line: the CPU time of the run's processes
  return $rc
}

# pytest's closing line, e.g. "5987 passed, 6 skipped in 140.14s (0:02:20)".
closing_line() {
  grep -E '^=* *[0-9]+ [a-z]+.* in [0-9.]+s' "$1" | tail -n 1 | sed -E 's/^=+ //; s/ =+$//'
}

report() {  # <name> <exit code>
  local name=$1 rc=$2 label=${label_of[$1]} log=$logs/$1.log b e took cpu closing
  took=?
  read -r b e 2>/dev/null <"$logs/$name.time" && took=$(seconds "$b" "$e")
  cpu=$(awk -F'[ms ]+' 'NR == 2 { printf "%.0f", $1 * 60 + $2 + $3 * 60 + $4 }' "$logs/$name.cpu" 2>/dev/null)
  closing=$(closing_line "$log")
  echo "=== $label ($("${python_of[$name]}" -c 'import sys; print(sys.version.split()[0])')), $took s (CPU ${cpu:-?} s)"
  if [ "$rc" -eq 0 ]; then
    # Progress dots say nothing more once a run has passed.
    tail -n 15 "$log" | grep -vE '^[.sxX]+ *\[ *[0-9]+%\]$'
    note "$label" "$took" "${closing:-passed}"
    rm -rf "$logs/tmp/$name"
  else
    tail -n 60 "$log"
    echo "!!! $label failed (exit $rc); full log: $log"
    note "$label" "$took" "FAILED: ${closing:-exit $rc}"
    failed=1
  fi
}

running=()
reap() {  # reports the runs that have ended and keeps the others
  local name still=()
  for name in "${running[@]}"; do
    if kill -0 "${pid_of[$name]}" 2>/dev/null; then still+=("$name"); continue; fi
    wait "${pid_of[$name]}"
    report "$name" $?
    unset "pid_of[$name]"
  done
  running=(${still[@]+"${still[@]}"})
}

echo "=== ${#runs[@]} runs, up to $slots at once"
for name in "${runs[@]}"; do
  if [ ! -x "${python_of[$name]}" ]; then
    echo "!!! ${label_of[$name]}: interpreter not found"
    note "${label_of[$name]}" - "FAILED: interpreter not found"
    failed=1; continue
  fi
  while ((${#running[@]} >= slots)); do sleep 0.5; reap; done
  run "$name" </dev/null >"$logs/$name.log" 2>&1 &
  pid_of[$name]=$!
  running+=("$name")
done
while ((${#running[@]})); do sleep 0.5; reap; done
finish
