"""Faults that the stand-in sibling packages take from the environment.

Each package reads them once, when it is imported, so a test sets them in the
environment of a fresh interpreter:

ZELMIO_STANDIN_MISSING
    Comma-separated names. A package name makes that package's import fail
    with ModuleNotFoundError; a capsule's full name (``zelmio.morvik._C_APIF``)
    leaves that capsule out of its package. Other names are for other
    stand-ins and are ignored here.
ZELMIO_STANDIN_VERSION_<PKG>, ZELMIO_STANDIN_THRESHOLD_<PKG>
    PKG is MORVIK, TESSALY, VONDREL or HALDEN. ``a.b.c.d`` sets VERSION or
    _BACKWARD_COMPATIBILITY_THRESHOLD to that version (the text is its view),
    ``none`` removes the attribute, ``str`` makes it the plain str "24.5.3.0".
"""

import os

MISSING_VARIABLE = "ZELMIO_STANDIN_MISSING"
VERSION_VARIABLE = "ZELMIO_STANDIN_VERSION_"
THRESHOLD_VARIABLE = "ZELMIO_STANDIN_THRESHOLD_"

DEFAULT_VERSION = "24.5.3.0"

_INT32_MIN = -(2 ** 31)
_INT32_MAX = 2 ** 31 - 1


def missing_names():
    """The names listed in ZELMIO_STANDIN_MISSING, as a frozenset."""
    value = os.environ.get(MISSING_VARIABLE, "")
    return frozenset(part.strip() for part in value.split(",") if part.strip())


def is_missing(name):
    return name in missing_names()


def require_present(package):
    """Fails the import of `package` the way a package that is not installed does."""
    if is_missing(package):
        raise ModuleNotFoundError("No module named '%s'" % package, name=package)


def _parse_version(variable, text):
    parts = text.split(".")
    try:
        numbers = [int(part, 10) for part in parts]
    except ValueError:
        numbers = []
    if len(numbers) != 4 or not all(_INT32_MIN <= n <= _INT32_MAX for n in numbers):
        raise ValueError(
            "%s=%r: expected a.b.c.d (signed 32-bit numbers), 'none' or 'str'" % (variable, text))
    return numbers


_ABSENT = object()


def _version_value(variable, make_version):
    text = os.environ.get(variable, "").strip()
    if not text:
        text = DEFAULT_VERSION
    elif text.lower() == "none":
        return _ABSENT
    elif text.lower() == "str":
        return DEFAULT_VERSION
    major, minor, patch, sub = _parse_version(variable, text)
    return make_version(major, minor, patch, sub, text)


def install_versions(namespace, package, make_version):
    """Sets VERSION and _BACKWARD_COMPATIBILITY_THRESHOLD in `namespace` (a
    package's globals()) as the environment asks; by default both 24.5.3.0."""
    key = package.rsplit(".", 1)[-1].upper()
    for attribute, prefix in (("VERSION", VERSION_VARIABLE),
                              ("_BACKWARD_COMPATIBILITY_THRESHOLD", THRESHOLD_VARIABLE)):
        value = _version_value(prefix + key, make_version)
        if value is _ABSENT:
            namespace.pop(attribute, None)
        else:
            namespace[attribute] = value


def install_capsules(namespace, package, capsules):
    """Copies each capsule of `capsules` (attribute name -> capsule) into
    `namespace` unless its full name "<package>.<attribute>" is listed missing."""
    missing = missing_names()
    for attribute, capsule in capsules.items():
        if "%s.%s" % (package, attribute) in missing:
            namespace.pop(attribute, None)
        else:
            namespace[attribute] = capsule
