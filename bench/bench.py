"""Cost of the binding, as ratios to plain C on the same interpreter in one run,
with the stand-in's call log switched off:

- calls: a property get and set, methods taking their first and fourth
  overload, a call failing every overload, a construction with deallocation,
  each against a C counterpart doing the same argument work (zelmio_bench._baseline);
  and a long list argument read item by item through the element fetcher,
  per item, against C reading the same floats;
- import: the module's import in a fresh interpreter against the sum of two
  floors, each also taken in a fresh interpreter: creating the same enum
  classes alone with the same calls, and starting the runtime (its
  initialization and the first bind) alone.

    . build/activate && python3 bench/bench.py
"""
import glob
import json
import os
import subprocess
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
BINDINGS = os.path.join(HERE, "..", "bindings")


LIST_ITEMS = 10000
LIST_CALLS = 20  # per sample: as many items read as 20000 calls make, ten times over


def best(statement, scope, number):
    timer = timeit.Timer(statement, globals=scope)
    return min(timer.repeat(repeat=7, number=number)) / number


def call_rows():
    import zelmio.diagram as diagram
    from zelmio_bench import _baseline as base
    from zelmio_standin import control

    control.set_call_logging(False)
    doc, src = diagram.Diagram(), diagram.Diagram()
    plain = base.Plain()
    page = diagram.Page()
    floats = [float(i) for i in range(LIST_ITEMS)]

    def try_fail():
        try:
            doc.save(42)
        except TypeError:
            pass

    def try_base_fail():
        try:
            base.two(42)
        except TypeError:
            pass

    scope = dict(doc=doc, src=src, plain=plain, base=base, diagram=diagram, page=page,
                 floats=floats, try_fail=try_fail, try_base_fail=try_base_fail)
    rows = []
    try:
        base.set_echo_entry(control.entry_address(control.CONTROL_CLASS, "Echo"))
        rows.append(("managed no-op entry (floor)", "plain.echo", "plain.value"))
    except OSError:
        pass  # a stand-in without the no-op entry
    rows += [
        ("property get", "doc.doc_lang_id", "plain.value"),
        ("property set", "doc.doc_lang_id = 7", "plain.value = 7"),
        ("method, 1st overload", "doc.add_master(src, 'm')", "base.object_and_text(plain, 'm')"),
        ("method, 4th overload", "doc.add_master('a.vsdx', 'm')", "base.text_and_text('a.vsdx', 'm')"),
        ("failing call (error list)", "try_fail()", "try_base_fail()"),
        ("construct + deallocate", "diagram.Diagram()", "base.Plain()"),
    ]
    try:
        for label, binding, plain_c in rows:
            yield label, best(binding, scope, 20000) * 1e9, best(plain_c, scope, 20000) * 1e9
        yield ("list argument, per item", best("page.draw_polyline(floats)", scope, LIST_CALLS) * 1e9 / LIST_ITEMS,
               best("base.read_doubles(floats)", scope, LIST_CALLS) * 1e9 / LIST_ITEMS)
    finally:
        control.set_call_logging(True)


# Each prints the seconds its timed part took, in a fresh interpreter.
IMPORT_MODULE = """
import time
t = time.perf_counter()
import zelmio.diagram
print(time.perf_counter() - t)
"""

# The sibling packages are stand-ins written in Python here (with ctypes);
# this takes their import out of the module's.
IMPORT_MODULE_AFTER_SIBLINGS = """
import time
import zelmio.tessaly, zelmio.vondrel
t = time.perf_counter()
import zelmio.diagram
print(time.perf_counter() - t)
"""

# The enum module's own import counts: creating the classes needs it.
CREATE_ENUMS = """
import json, sys, time
records = json.load(open(sys.argv[1]))
t = time.perf_counter()
import enum
for r in records:
    cls = getattr(enum, r["base"])(r["name"], tuple((n, v) for n, v in r["members"]))
    cls.__module__ = r["package"]
print(time.perf_counter() - t)
"""

START_RUNTIME = """
import ctypes, sys, time
folder = sys.argv[1]
t = time.perf_counter()
wrapper = ctypes.CDLL(folder + "/libzelmio.embed.brindle.so")
runtime = (folder + "/libcoreclr.so").encode("utf-16-le") + b"\\0\\0"
assert wrapper.brindle_load(ctypes.create_string_buffer(runtime))
keys = (ctypes.c_char_p * 5)(b"TRUSTED_PLATFORM_ASSEMBLIES", b"APP_PATHS", b"APP_NI_PATHS",
                             b"NATIVE_DLL_SEARCH_DIRECTORIES", b"AppDomainCompatSwitch")
values = (ctypes.c_char_p * 5)(b"", folder.encode(), folder.encode(), folder.encode(),
                               b"UseLatestBehaviorWhenTFMNotSpecified")
assert wrapper.brindle_initialize(sys.executable.encode(), b"Bench", 5, keys, values) == 0
entry = ctypes.c_void_p()
assert wrapper.brindle_create_delegate(b"TlmInterop.Zelmio.Diagram", b"Zelmio.Tolmar.Interop.ExchangeHost",
                                       b"GetTypeName", ctypes.byref(entry)) == 0
print(time.perf_counter() - t)
"""


def enum_records(path):
    """Every enum the module creates, as the floor's child reads them."""
    files = [(os.path.join(BINDINGS, "enums", "root_enums.json"), "zelmio.diagram")]
    for name in sorted(glob.glob(os.path.join(BINDINGS, "namespaces", "*", "enums.json"))):
        files.append((name, "zelmio.diagram." + os.path.basename(os.path.dirname(name))))
    records = []
    for name, package in files:
        with open(name) as f:
            for record in json.load(f):
                records.append({"name": record["name"], "base": record["base"],
                                "members": record["members"], "package": package})
    with open(path, "w") as f:
        json.dump(records, f)
    return len(records)


def fresh(code, *args, runs=7):
    times = []
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", code] + list(args), check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
        times.append(float(out.split()[-1]))
    return min(times) * 1e3


def import_rows():
    import tempfile
    folder = glob.glob(os.path.join(os.environ["NETCORE_WRAPPER_NETCORE_DIR_zelmio"], "netcore*"))[0]
    with tempfile.TemporaryDirectory() as scratch:
        enums_file = os.path.join(scratch, "enums.json")
        count = enum_records(enums_file)
        module = fresh(IMPORT_MODULE)
        alone = fresh(IMPORT_MODULE_AFTER_SIBLINGS)
        enums = fresh(CREATE_ENUMS, enums_file)
    runtime = fresh(START_RUNTIME, folder)
    return module, alone, enums, runtime, count


def main():
    print("CPython %s; calls: best of 7 samples of 20000 (the list: of %d calls on %d floats);"
          " import: best of 7 fresh interpreters" % (sys.version.split()[0], LIST_CALLS, LIST_ITEMS))
    print("%-30s %12s %12s %8s" % ("operation", "binding ns", "plain C ns", "ratio"))
    for label, ours, theirs in call_rows():
        print("%-30s %12.0f %12.0f %8.2f" % (label, ours, theirs, ours / theirs))
    module, alone, enums, runtime, count = import_rows()
    floors = enums + runtime
    print("%-30s %12s %12s %8s" % ("import", "module ms", "floors ms", "ratio"))
    print("%-30s %12.1f %12.1f %8.2f" % ("import zelmio.diagram", module, floors, module / floors))
    print("%-30s %12.1f %12.1f %8.2f" % ("  siblings already imported", alone, floors, alone / floors))
    print("  floors: %d enum classes alone %.1f ms, runtime start and first bind %.1f ms"
          % (count, enums, runtime))


if __name__ == "__main__":
    main()
