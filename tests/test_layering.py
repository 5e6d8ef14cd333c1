"""Includes run one way: bindings -> interop -> host, with py_modules above all
three; host/ stays free of Python. Reads the sources only."""

import json
import os
import re

import pytest

from repo_root import REPO

from bindings.generator.generate import MODULE_FILES  # noqa: E402

pytestmark = pytest.mark.no_build

# What each layer may include besides itself.
ALLOWED = {
    "host": {"host"},
    "interop": {"interop", "host"},
    "bindings": {"bindings", "interop", "host"},
    "py_modules": {"py_modules", "bindings", "interop", "host"},
}
PYTHON_HEADERS = {"python.h", "structmember.h", "datetime.h", "frameobject.h"}
# Headers the generator writes into the build tree: part of bindings/.
GENERATED_HEADERS = {name for name in MODULE_FILES if name.endswith(".h")}
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.M)


def source_files(root, layer):
    for folder, _, names in os.walk(os.path.join(root, layer)):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def includes(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1) == '"', match.group(2)


def resolve(root, path, name):
    """The repository path a quoted include names: beside the file first, then
    from the root (the module's include directory); None when neither exists."""
    for base in (os.path.dirname(path), root):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, root).replace(os.sep, "/")
    return None


def layering_violations(root):
    found = []
    for layer, allowed in ALLOWED.items():
        for path in source_files(root, layer):
            shown = os.path.relpath(path, root).replace(os.sep, "/")
            for line, quoted, name in includes(path):
                where = "%s:%d: %s" % (shown, line, name)
                base = name.replace("\\", "/").rsplit("/", 1)[-1]
                if layer == "host" and base.lower() in PYTHON_HEADERS:
                    found.append(where + " (host/ stays free of Python)")
                    continue
                if not quoted:
                    continue
                target = resolve(root, path, name)
                if target is None and name in GENERATED_HEADERS:
                    target = "bindings/" + name
                if target is None:
                    # Only Python's own headers are quoted without being in the tree.
                    if layer == "host" or base not in PYTHON_HEADERS:
                        found.append(where + " (not found in the tree)")
                    continue
                target_layer = target.split("/", 1)[0]
                if target_layer not in allowed:
                    found.append("%s (%s/ may not include %s/)" % (where, layer, target_layer))
    return found


def test_includes_run_one_way():
    assert layering_violations(REPO) == []


def test_every_layer_is_scanned():
    for layer in ALLOWED:
        counted = sum(1 for path in source_files(REPO, layer) for _ in includes(path))
        assert counted > 0, layer


def test_host_is_free_of_python():
    for path in source_files(REPO, "host"):
        for _, _, name in includes(path):
            target = resolve(REPO, path, name)
            assert target != "interop/python.h", path
            assert name.rsplit("/", 1)[-1] not in ("Python.h", "structmember.h"), path


def test_generated_includes_stay_below_py_modules():
    # Generated code is compiled as part of bindings/.
    with open(os.path.join(REPO, "bindings", "generator", "generate.py"), encoding="utf-8") as f:
        emitted = re.findall(r'#include "([^"%]+)"', f.read())
    with open(os.path.join(REPO, "bindings", "modules.json"), encoding="utf-8") as f:
        data = json.load(f)

    def headers(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key == "header" and isinstance(value, str):
                    yield value
                else:
                    yield from headers(value)
        elif isinstance(node, list):
            for value in node:
                yield from headers(value)

    named = emitted + list(headers(data))
    assert emitted
    for name in named:
        assert os.path.isfile(os.path.join(REPO, name)), name
        assert name.split("/", 1)[0] in ALLOWED["bindings"], name


def write(root, relative, text):
    path = root / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def test_checker_flags_includes_against_the_direction(tmp_path):
    write(tmp_path, "host/a.h", '#include "../interop/b.h"\n')
    write(tmp_path, "host/c.cpp", '#include "a.h"\n\n#include <Python.h>\n')
    write(tmp_path, "host/d.cpp", '#include "interop/python.h"\n')
    write(tmp_path, "interop/b.h", '#include "../host/a.h"\n#include "python.h"\n')
    write(tmp_path, "interop/python.h", "#include <Python.h>\n")
    write(tmp_path, "interop/e.cpp", '#include "bindings/f.h"\n#include "../py_modules/g.h"\n')
    write(tmp_path, "bindings/f.h", '#include "interop/b.h"\n#include "py_modules/g.h"\n')
    write(tmp_path, "py_modules/g.h", '#include "../bindings/f.h"\n#include "structmember.h"\n')
    found = layering_violations(str(tmp_path))
    assert found == [
        "host/a.h:1: ../interop/b.h (host/ may not include interop/)",
        "host/c.cpp:3: Python.h (host/ stays free of Python)",
        "host/d.cpp:1: interop/python.h (host/ stays free of Python)",
        "interop/e.cpp:1: bindings/f.h (interop/ may not include bindings/)",
        "interop/e.cpp:2: ../py_modules/g.h (interop/ may not include py_modules/)",
        "bindings/f.h:2: py_modules/g.h (bindings/ may not include py_modules/)",
    ]
