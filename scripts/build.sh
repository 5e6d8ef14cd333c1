#!/usr/bin/env bash
# Builds the module for every interpreter, and the stand-ins, into build/
# (or, with --sanitize, an ASan+UBSan build into build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
dir=build; flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan; flags=(-DZELMIO_SANITIZE=ON "-DZELMIO_PYTHONS=${ZELMIO_ASAN_PYTHON:-/usr/bin/python3}")
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
# Under a parent make (scripts/test.sh builds both trees at once) its job pool
# is shared; alone, a compile job of the generated classes can take ~1 GB.
parallel=(-j"$(job_slots 1024)")
[[ "${MAKEFLAGS:-}" == *jobserver* ]] && parallel=()
cmake --build "$dir" "${parallel[@]}"
