"""Cost of a call through the binding, as a ratio to a plain C function call of the
same arity on the same interpreter, with the stand-in's call log switched off.

    . build/activate && python3 bench/bench.py
"""
import sys
import timeit

import zelmio.diagram as diagram
from zelmio_bench import _baseline as base
from zelmio_standin import control


def best(statement, setup_globals, number):
    timer = timeit.Timer(statement, globals=setup_globals)
    return min(timer.repeat(repeat=5, number=number)) / number


def main():
    control.set_call_logging(False)
    doc = diagram.Diagram()
    fmt = diagram.SaveFileFormat.VSDX
    scope = {"doc": doc, "fmt": fmt, "base": base, "diagram": diagram, "stream": None}
    number = 20000
    rows = [
        ("property get", "doc.doc_lang_id", "base.noargs()"),
        ("property set", "doc.doc_lang_id = 7", "base.one(7)"),
        ("method, 1st overload", "doc.save('a.vsdx', fmt)", "base.two('a.vsdx', fmt)"),
        ("method, 4th overload", "doc.save(doc_stream, None)", "base.two(doc_stream, None)"),
        ("failing call (overload list)", "try_fail()", "try_base_fail()"),
        ("construct + deallocate", "diagram.Diagram()", "base.noargs()"),
    ]
    import io
    scope["doc_stream"] = io.BytesIO()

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

    scope["try_fail"], scope["try_base_fail"] = try_fail, try_base_fail
    print("CPython %s; %d calls per sample, best of 5" % (sys.version.split()[0], number))
    print("%-30s %12s %12s %8s" % ("operation", "binding ns", "plain C ns", "ratio"))
    for label, binding, plain in rows:
        ours = best(binding, scope, number) * 1e9
        theirs = best(plain, scope, number) * 1e9
        print("%-30s %12.0f %12.0f %8.2f" % (label, ours, theirs, ours / theirs))
    control.set_call_logging(True)


if __name__ == "__main__":
    main()
