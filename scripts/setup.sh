#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (idempotent).
set -euo pipefail
packages=(cmake g++ make procps python3-dev python3-pytest python3-exceptiongroup
          python3-importlib-metadata python3-zipp python3-typing-extensions python3-hypothesis)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine has no package lists yet: fetch them before installing.
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
command -v pyenv >/dev/null || [ -d "${PYENV_ROOT:-$HOME/.pyenv}/versions" ] ||
  { echo "pyenv's CPython 3.6 to 3.13 are required" >&2; exit 1; }
# The managed side runs on the machine's own .NET runtime, built by its SDK.
command -v dotnet >/dev/null ||
  { echo "the .NET SDK is required ('dotnet' on PATH, with Microsoft.NETCore.App 8 or later)" >&2; exit 1; }
dotnet --list-runtimes 2>/dev/null | grep -Eq '^Microsoft\.NETCore\.App ([89]|[1-9][0-9])\.' ||
  { echo "no .NET runtime 8 or later: 'dotnet --list-runtimes' lists no Microsoft.NETCore.App 8+" >&2; exit 1; }
