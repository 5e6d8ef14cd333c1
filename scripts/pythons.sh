# Sourced: python_for <minor> prints the pyenv interpreter of CPython 3.<minor> (newest patch).
pyenv_root="$(pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}")"
python_for() {
  ls -d "$pyenv_root"/versions/3."$1".* 2>/dev/null | grep -E "/3\.$1\.[0-9]+$" | sort -t. -k3 -n |
    tail -1 | sed 's#$#/bin/python3#'
}
