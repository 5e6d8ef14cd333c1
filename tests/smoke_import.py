"""Import-and-version check for interpreters the full suite does not run on."""
import sys

import zelmio.diagram as diagram

assert str(diagram.VERSION) == "26.8.0.0", diagram.VERSION
assert hash(diagram.VERSION) == 508613143
assert diagram.VERSION > diagram._BACKWARD_COMPATIBILITY_THRESHOLD
assert diagram._tolmar._interop.__name__ == "zelmio.diagram._tolmar._interop"
print("zelmio.diagram", diagram.VERSION, "imports on", sys.version.split()[0])
