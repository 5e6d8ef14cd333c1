#!/usr/bin/env bash
# Sets up, builds and runs the demo on CPython 3.11.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
. build/activate
. scripts/pythons.sh
"$(python_for 11)" examples/demo.py
